// The fake file system: files in memory, by name.
#include "tests/fake_platform.h"

#include <algorithm>
#include <cstring>

#include "tests/fake_internal.h"

using fake::hex;
using fake::idOf;
using fake::messageName;

// ---- Files.

namespace {
// Set as lastError when the file is held by another process or has a handle open here.
constexpr std::uint32_t ErrorSharingViolation = 32;
}  // namespace

bool FakePlatform::fileOpenHere(const std::string& name) const {
    // Linear scan of every open handle; only file handles with the same name count.
    for (const auto& [id, h] : openHandles)
        if (h.kind == HandleKind::File && h.name == name) return true;
    return false;
}

void FakePlatform::moveFile(std::map<std::string, File>::iterator source, const std::string& to) {
    // The File is copied before the erase because erasing invalidates source. The assignment
    // overwrites any entry already at `to`, which is how a replacing move ends.
    File moved = source->second;
    files.erase(source);
    files[to] = moved;
}

Handle FakePlatform::CreateFileA(const char* name, std::uint32_t access, std::uint32_t shareMode,
                                 std::uint32_t disposition, std::uint32_t attributes) {
    bool fails = recordFallible(std::string("CreateFileA(") + name + ", " + hex(access) + ", " + hex(shareMode) + ", " +
                                std::to_string(disposition) + ", " + hex(attributes) + ")");
    auto it = files.find(name);
    bool exists = it != files.end();
    bool writing = (access & GenericWrite) != 0;
    // A lock held by another process is checked before the scripted failure, so it wins over it
    // and reports a sharing violation instead of access denied.
    if (exists && it->second.lockedByOther) {
        lastError = ErrorSharingViolation;
        return invalidHandleValue();
    }
    // Read-only only refuses opening for writing; opening a read-only file for reading goes on.
    if (fails || createFails.count(name) || (exists && writing && it->second.readOnly)) {
        lastError = ErrorAccessDenied;
        return invalidHandleValue();
    }
    switch (disposition) {
    case OpenExisting:
        if (!exists) {
            lastError = 2;  // ERROR_FILE_NOT_FOUND
            return invalidHandleValue();
        }
        break;
    case CreateNew:
        if (exists) {
            lastError = 80;  // ERROR_FILE_EXISTS
            return invalidHandleValue();
        }
        files[name] = File{};
        break;
    // operator[] creates a missing file or empties an existing one while keeping its readOnly and
    // lockedByOther flags, so a 10-byte file becomes 0 bytes.
    case CreateAlways:
        files[name].bytes.clear();
        break;
    default:
        fake::misuse() << "CreateFileA with an unexpected disposition " << disposition;
        return invalidHandleValue();
    }
    // The new handle starts at position 0 and keeps its access bits, which ReadFile and WriteFile
    // check.
    return newHandle({HandleKind::File, name, 0, access, 0});
}

bool FakePlatform::ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t* bytesRead) {
    bool fails = recordFallible("ReadFile(" + std::to_string(size) + ")");
    KernelHandle* h = findHandle(file, HandleKind::File);
    // The count is zeroed before any check, so every failure path reports 0 bytes read.
    if (bytesRead) *bytesRead = 0;
    // A wrong handle or one without read access fails without setting lastError.
    if (h == nullptr || !(h->access & GenericRead)) return false;
    if (fails) {
        lastError = 23;  // ERROR_CRC: the disk could not give the data
        return false;
    }
    const std::vector<std::uint8_t>& bytes = files[h->name].bytes;
    // Worked example: a 10-byte file at position 6, size 8 and readLimit 3 gives left 4 and n 3.
    // Since 3 is below min(8, 4), the short read counts as a fault.
    std::size_t left = bytes.size() - std::min(bytes.size(), h->position);
    std::size_t n = std::min<std::size_t>({size, readLimit, left});
    if (readLimit < std::min<std::size_t>(size, left)) ++faultsFired;
    if (n > 0) std::memcpy(buffer, bytes.data() + h->position, n);
    h->position += n;
    if (bytesRead) *bytesRead = static_cast<std::uint32_t>(n);
    // The bytes are already copied and the position moved, so a failing read still uses up data.
    if (readFails) {
        ++faultsFired;
        lastError = 1117;  // ERROR_IO_DEVICE
        return false;
    }
    return true;
}

bool FakePlatform::WriteFile(Handle file, const void* buffer, std::uint32_t size, std::uint32_t* bytesWritten) {
    bool fails = recordFallible("WriteFile(" + std::to_string(size) + ")");
    KernelHandle* h = findHandle(file, HandleKind::File);
    if (bytesWritten) *bytesWritten = 0;
    if (h == nullptr || !(h->access & GenericWrite)) return false;
    if (fails) {
        lastError = 1117;  // ERROR_IO_DEVICE
        return false;
    }
    std::vector<std::uint8_t>& bytes = files[h->name].bytes;
    std::uint32_t n = std::min(size, writeLimit);
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    // resize fills with zeros, so writing past the end leaves a zero gap. With size 100 and
    // writeLimit 60, 60 bytes land, the position moves 60 and the call fails as disk full.
    if (bytes.size() < h->position + n) bytes.resize(h->position + n);
    std::copy(in, in + n, bytes.begin() + static_cast<long>(h->position));
    h->position += n;
    if (bytesWritten) *bytesWritten = n;
    if (n < size) {
        ++faultsFired;
        lastError = 112;  // ERROR_DISK_FULL
        return false;
    }
    return true;
}

bool FakePlatform::FlushFileBuffers(Handle file) {
    bool fails = recordFallible("FlushFileBuffers()");
    // Failures are checked before the handle, so even a bad handle reports ERROR_IO_DEVICE. A bad
    // handle alone returns false without setting lastError.
    if (fails || flushFails) {
        lastError = 1117;  // ERROR_IO_DEVICE
        return false;
    }
    return findHandle(file, HandleKind::File) != nullptr;
}

bool FakePlatform::MoveFileExA(const char* from, const char* to, std::uint32_t flags) {
    bool fails = recordFallible(std::string("MoveFileExA(") + from + ", " + to + ", " + hex(flags) + ")");
    // Returns false as soon as missing reports this name, ahead of every other check and before
    // any lastError is set.
    if (missing("MoveFileExA")) return false;
    auto source = files.find(from);
    auto target = files.find(to);
    if (fails) {
        lastError = ErrorAccessDenied;
        return false;
    }
    if (source == files.end()) {
        lastError = 2;
        return false;
    }
    // A read-only or locked target refuses the move even when the replace flag is given. Without
    // the flag, an existing target gives 183.
    if (target != files.end() &&
        (!(flags & MovefileReplaceExisting) || target->second.readOnly || target->second.lockedByOther)) {
        lastError = target->second.readOnly || target->second.lockedByOther ? ErrorAccessDenied : 183;
        return false;
    }
    // An open handle on either name blocks the move.
    if (fileOpenHere(from) || fileOpenHere(to)) {
        lastError = ErrorSharingViolation;
        return false;
    }
    moveFile(source, to);
    return true;
}

// A rename: fails when `to` exists, whatever it is. A read-only file may be
// renamed; one open here or held by another process may not.
bool FakePlatform::MoveFileA(const char* from, const char* to) {
    bool fails = recordFallible(std::string("MoveFileA(") + from + ", " + to + ")");
    auto source = files.find(from);
    if (fails) {
        lastError = ErrorAccessDenied;
        return false;
    }
    if (source == files.end()) {
        lastError = ErrorFileNotFound;
        return false;
    }
    if (files.count(to)) {
        lastError = ErrorAlreadyExists;
        return false;
    }
    if (source->second.lockedByOther || fileOpenHere(from)) {
        lastError = ErrorSharingViolation;
        return false;
    }
    moveFile(source, to);
    return true;
}

// Order of checks: scripted failure, then missing file (2), then read-only (access denied), and
// only then open handles.
bool FakePlatform::DeleteFileA(const char* name) {
    bool fails = recordFallible(std::string("DeleteFileA(") + name + ")");
    auto it = files.find(name);
    if (fails) {
        lastError = ErrorAccessDenied;
        return false;
    }
    if (it == files.end() || it->second.readOnly) {
        lastError = it == files.end() ? 2 : ErrorAccessDenied;
        return false;
    }
    if (fileOpenHere(name)) {
        lastError = ErrorSharingViolation;
        return false;
    }
    files.erase(it);
    return true;
}

std::uint32_t FakePlatform::GetFileAttributesA(const char* name) {
    record(std::string("GetFileAttributesA(") + name + ")");
    auto it = files.find(name);
    if (it == files.end()) {
        lastError = 2;
        return InvalidFileAttributes;
    }
    // Only the read-only flag is reported; every other file shows the normal attribute. The lookup
    // is not fallible, since it uses record.
    return it->second.readOnly ? FileAttributeReadonly : 0x80;  // FILE_ATTRIBUTE_NORMAL
}
