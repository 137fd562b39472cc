#!/usr/bin/python3
"""Mutation testing of the behaviour code: how strong are the native tests?

Writes one small fault at a time into the behaviour sources, rebuilds the
native behaviour tests incrementally and runs them. A fault no test notices is
run again under AddressSanitizer and UndefinedBehaviorSanitizer. Writes
build/mutation/report.md and report.tsv and prints a summary.

    scripts/mutate.sh                          every mutant of the behaviour code
    scripts/mutate.sh --list                   the mutants, without running them
    scripts/mutate.sh --files lights/ app/main_window.cpp:120
                                               those files (or that line) only
    scripts/mutate.sh --sample 40 --seed 7     40 mutants picked at random
    scripts/mutate.sh --headers --files app/connection.h lights/light_switch.h
                                               headers too (each rebuilds most tests)

The mutation sites are found by reading the sources as they are, with a small
C++ tokenizer: nothing here knows a line number. Standard library only.
"""

import argparse
import dataclasses
import json
import os
import random
import re
import shlex
import signal
import subprocess
import sys
import threading
import time
from collections import Counter, deque
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "build" / "mutation"

# The behaviour folders are those of the sources listed in this CMake
# variable; these folders among them are left alone (platform/ holds the
# seam to the system, whose code only forwards).
SOURCES_VARIABLE = "BEAMLATCH_BEHAVIOUR_SOURCES"
NOT_MUTATED = ("platform",)
TEST_TARGET = "beamlatch_tests"

CAUGHT = "caught"
SANITIZERS = "caught by the sanitizers"
TIMEOUT = "timeout"
SURVIVED = "survived"
NOT_COMPILED = "not compiled"
RESULTS = (CAUGHT, SANITIZERS, TIMEOUT, SURVIVED, NOT_COMPILED)

OPERATORS = ("comparison", "and-or", "drop-not", "int+1", "int-1", "true-false", "negate-bool-return", "delete-call")


# ---------------------------------------------------------------- the sources

def behaviour_folders(root=ROOT):
    """The top folders of the sources CMakeLists.txt lists as behaviour, minus NOT_MUTATED."""
    text = (root / "CMakeLists.txt").read_text()
    match = re.search(r"set\(\s*" + SOURCES_VARIABLE + r"\s+([^)]*)\)", text)
    if not match:
        sys.exit(f"mutate: no set({SOURCES_VARIABLE} ...) in CMakeLists.txt")
    sources = [line.split("#")[0].strip() for line in match.group(1).splitlines()]
    folders = {Path(s).parts[0] for s in sources if s and len(Path(s).parts) > 1}
    return sorted(folders - set(NOT_MUTATED))


def read_source(path):
    with open(path, encoding="utf-8", newline="") as f:  # as it is, line ends and all
        return f.read()


def write_source(path, text):
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def behaviour_sources(root=ROOT, headers=False):
    """The .cpp files of the behaviour folders, and with `headers` their .h files too."""
    patterns = ("*.cpp", "*.h") if headers else ("*.cpp",)
    return sorted(str(p.relative_to(root)) for folder in behaviour_folders(root) for pattern in patterns
                  for p in (root / folder).rglob(pattern))


# ---------------------------------------------------------------- tokens

@dataclasses.dataclass(frozen=True)
class Token:
    kind: str  # name, number, string, char, punct
    text: str
    start: int
    end: int


PUNCTUATORS = sorted(
    "<<= >>= <=> ->* ... :: -> ++ -- << >> <= >= == != && || += -= *= /= %= &= |= ^= .* ## "
    "{ } [ ] ( ) ; : , . ? ~ ! + - * / % ^ & | = < > #".split(), key=len, reverse=True)
NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
NUMBER = re.compile(r"\.?[0-9](?:[eEpP][+-]|'[0-9A-Za-z_]|[0-9A-Za-z_.])*")
RAW_STRING = re.compile(r'(?:u8|u|U|L)?R"([^()\\\s]{0,16})\(')
LITERAL_PREFIXES = ("u8", "u", "U", "L")


def skip_quoted(text, i):
    """The end of the string or character literal whose opening quote is at i."""
    quote, j = text[i], i + 1
    while j < len(text) and text[j] != quote and text[j] != "\n":
        j += 2 if text[j] == "\\" else 1
    return j + 1


def tokenize(text):
    """The tokens of a C++ source; comments and preprocessor lines are dropped."""
    tokens, i, n = [], 0, len(text)
    line_start = True  # nothing but blanks and comments since the last newline
    while i < n:
        c = text[i]
        if c == "\n":
            i, line_start = i + 1, True
        elif c in " \t\r\f\v":
            i += 1
        elif text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
        elif c == "#" and line_start:
            # To the end of the line, and of the lines a backslash continues it on.
            while i < n and text[i] != "\n":
                i += 2 if text.startswith("\\\n", i) else 1
        else:
            line_start = False
            raw = RAW_STRING.match(text, i)
            name = NAME.match(text, i)
            number = NUMBER.match(text, i)
            if raw:
                end = text.find(")" + raw.group(1) + '"', raw.end())
                end = n if end < 0 else end + len(raw.group(1)) + 2
                tokens.append(Token("string", text[i:end], i, end))
            elif name and name.end() < n and text[name.end()] in "\"'" and name.group() in LITERAL_PREFIXES:
                end = skip_quoted(text, name.end())
                tokens.append(Token("string" if text[name.end()] == '"' else "char", text[i:end], i, end))
            elif name:
                tokens.append(Token("name", name.group(), i, name.end()))
            elif number:
                tokens.append(Token("number", number.group(), i, number.end()))
            elif c in "\"'":
                end = skip_quoted(text, i)
                tokens.append(Token("string" if c == '"' else "char", text[i:end], i, end))
            else:
                punct = next((p for p in PUNCTUATORS if text.startswith(p, i)), c)
                tokens.append(Token("punct", punct, i, i + len(punct)))
            i = tokens[-1].end
    return tokens


# ---------------------------------------------------------------- the structure around a token

CONTROL = {"if", "while", "for", "switch", "catch"}
SPECIFIERS = {"static", "inline", "constexpr", "consteval", "extern", "virtual", "friend", "explicit"}
STATEMENT_KEYWORDS = {"return", "if", "else", "for", "while", "do", "switch", "case", "default", "break",
                      "continue", "goto", "throw", "delete", "new", "sizeof", "static_assert", "using",
                      "typedef", "namespace", "template", "auto", "const", "static", "constexpr", "co_return"}
CODE = ("function", "lambda", "block")


class Source:
    """A source's tokens, and what the mutation operators need to know about each."""

    def __init__(self, text):
        self.text = text
        self.tokens = tokenize(text)
        self.pairs = self._match_brackets()
        self.angles, self.in_angles = self._template_brackets()
        self.enclosing = [-1] * len(self.tokens)  # the innermost open bracket around each token
        self.brace = {}  # index of each { -> (kind, whether a function or lambda returns bool)
        self._nest()

    def t(self, i):
        return self.tokens[i].text if 0 <= i < len(self.tokens) else ""

    def _match_brackets(self):
        pairs, stack = {}, []
        for i, token in enumerate(self.tokens):
            if token.kind == "punct" and token.text in "([{":
                stack.append(i)
            elif token.kind == "punct" and token.text in ")]}" and stack:
                opening = stack.pop()
                pairs[i], pairs[opening] = opening, i
        return pairs

    def _template_brackets(self):
        """The < and > that bracket template arguments, and the tokens between them.

        A < after a name opens template arguments when a matching > follows
        with only what a type or constant can hold in between; a comparison
        meets something else first (&&, ?, ;, a closing parenthesis)."""
        angles, inside = set(), set()
        for i, token in enumerate(self.tokens):
            if token.text != "<" or token.kind != "punct" or i == 0 or self.tokens[i - 1].kind != "name":
                continue
            depth, parens, j = 1, 0, i + 1
            while j < len(self.tokens) and depth > 0:
                s = self.tokens[j]
                if s.text == "<":
                    depth += 1
                elif s.text in (">", ">>"):
                    depth -= len(s.text)
                elif s.text == "(":
                    parens += 1
                elif s.text == ")" and parens > 0:
                    parens -= 1
                elif s.kind not in ("name", "number") and s.text not in ("::", ",", "*", "&", "...", "[", "]"):
                    break
                j += 1
            if depth <= 0:
                angles.update((i, j - 1))
                inside.update(range(i + 1, j - 1))
        return angles, inside

    def _nest(self):
        stack = []
        for i, token in enumerate(self.tokens):
            self.enclosing[i] = stack[-1] if stack else -1
            if token.kind != "punct":
                continue
            if token.text in "([{":
                if token.text == "{":
                    self.brace[i] = self._classify_brace(i)
                stack.append(i)
            elif token.text in ")]}" and stack and self.pairs.get(i) == stack[-1]:
                stack.pop()

    def in_code(self, i):
        """Whether token i lies in a function body, a lambda or a block in one."""
        j = self.enclosing[i]
        while j >= 0:
            # A braced initializer is part of an expression: look further out.
            if j in self.brace and self.brace[j][0] != "init":
                return self.brace[j][0] in CODE
            j = self.enclosing[j]
        return False

    def _classify_brace(self, i):
        """function, lambda, block, scope (namespace, class, enum) or init (a braced initializer)."""
        p = i - 1
        while self.t(p) in ("const", "noexcept", "override", "final", "mutable", "constexpr"):
            p -= 1
        return_type = []
        if p >= 0 and self.tokens[p].kind == "name" and self.t(p) not in ("else", "do", "try"):
            # A trailing return type: -> T {
            q = p
            while q > 0 and (self.tokens[q].kind == "name" or self.t(q) in ("::", "*", "&") or q in self.angles):
                q -= 1
            if self.t(q) == "->" and self.t(q - 1) == ")":
                return_type = [t.text for t in self.tokens[q + 1:p + 1]]
                p = q - 1
        before = self.t(p)
        opening = self.pairs.get(p, -1) if before == ")" else -1
        lambda_start = before == "]" or (opening > 0 and self.t(opening - 1) == "]")
        if lambda_start:
            return ("lambda", return_type == ["bool"])
        if self.in_code(i) or (self.enclosing[i] >= 0 and self.enclosing[i] not in self.brace):
            if opening > 0 and self.t(opening - 1) in CONTROL:
                return ("block", False)
            if before in (")", "else", "do", "try", ";", "{", "}", ":"):
                return ("block", False)
            return ("init", False)
        if opening > 0:
            return ("function", return_type == ["bool"] or self._declared_type(opening) == ["bool"])
        start = self._declaration_start(i)
        if {t.text for t in self.tokens[start:i]} & {"namespace", "struct", "class", "union", "enum", "extern"}:
            return ("scope", False)
        return ("init", False)

    def _declaration_start(self, i):
        j = i - 1
        while j >= 0 and not (self.tokens[j].kind == "punct" and self.t(j) in (";", "{", "}")):
            j = self.pairs[j] - 1 if self.t(j) in (")", "]") and j in self.pairs else j - 1
        return j + 1

    def _declared_type(self, opening):
        """The return type of the function whose parameter list opens at `opening`, as its tokens."""
        name = opening - 1
        if self.tokens[name].kind == "punct" and self.t(name - 1) == "operator":
            name -= 1
        while self.t(name - 1) == "::":
            name -= 2
        words, j = [], self._declaration_start(name)
        while j < name:
            if self.t(j) == "[" and self.t(j + 1) == "[":  # an attribute
                j = self.pairs.get(j, j) + 1
            elif self.t(j) == "template" and self.t(j + 1) == "<":
                j += 2
                while j < name and j not in self.angles:
                    j += 1
                j += 1
            else:
                if self.t(j) not in SPECIFIERS:
                    words.append(self.t(j))
                j += 1
        return words

    def function_returns_bool(self, i):
        """Whether the innermost function or lambda around token i returns bool."""
        j = self.enclosing[i]
        while j >= 0:
            if j in self.brace and self.brace[j][0] in ("function", "lambda"):
                return self.brace[j][1]
            j = self.enclosing[j]
        return False

    def statement_end(self, i):
        """The ; that ends the statement starting at token i."""
        j = i
        while j < len(self.tokens) and not (self.t(j) == ";" and self.enclosing[j] == self.enclosing[i]):
            j = self.pairs[j] + 1 if self.t(j) in ("(", "[", "{") and j in self.pairs else j + 1
        return j if j < len(self.tokens) else -1

    def starts_statement(self, i):
        """Whether token i begins a statement directly inside a body."""
        if i == 0 or not self.in_code(i) or self.enclosing[i] not in self.brace:
            return False
        p = i - 1
        prev = self.t(p)
        if prev == ";":
            return self.enclosing[p] == self.enclosing[i]
        if prev == "}":  # the end of a block (a } is enclosed by its own {)
            return self.enclosing[self.pairs.get(p, p)] == self.enclosing[i]
        if prev == "{":
            return p == self.enclosing[i]
        if prev in ("else", "do"):
            return True
        if prev == ")":
            return self.t(self.pairs.get(p, 0) - 1) in CONTROL
        if prev == ":":  # after a case or default label
            j = p - 1
            while j > 0 and self.t(j - 1) not in (";", "{", "}", ":"):
                j -= 1
            return self.t(j) in ("case", "default")
        return False

    def is_call(self, i, end):
        """Whether tokens i..end-1 are one call: a name, member or scope steps, ending in (...)."""
        return self.postfix(i, end) == "call"

    def postfix(self, i, end):
        """Whether tokens i..end-1 are a name followed by member, scope, call and index steps
        only: "call" when the last step is a call, "other" when it is not, None otherwise."""
        if self.tokens[i].kind != "name" or self.t(i) in STATEMENT_KEYWORDS:
            return None
        j, called = i + 1, False
        while j < end:
            text = self.t(j)
            if text in ("::", ".", "->") and self.tokens[j + 1].kind == "name":
                j, called = j + 2, False
            elif text in ("(", "[") and j in self.pairs:
                j, called = self.pairs[j] + 1, text == "("
            elif j in self.angles and text == "<":
                depth = 1
                while depth > 0 and j + 1 < end:
                    j += 1
                    if j in self.angles:
                        depth += 1 if self.t(j) == "<" else -len(self.t(j))
                j, called = j + 1, False
            else:
                return None
        return "call" if called else "other"

    def alone_on_lines(self, start, end):
        """Whether text[start:end] has nothing else on its lines but blanks and a comment."""
        before = self.text[self.text.rfind("\n", 0, start) + 1:start]
        line_end = self.text.find("\n", end)
        after = self.text[end:len(self.text) if line_end < 0 else line_end].strip()
        return before.strip() == "" and (after == "" or after.startswith("//"))

    def skipped_tokens(self):
        """Tokens no mutant touches: static_asserts, template arguments and array sizes."""
        skipped = set(self.in_angles)
        for i, token in enumerate(self.tokens):
            if token.text == "static_assert" and self.t(i + 1) == "(" and i + 1 in self.pairs:
                skipped.update(range(i, self.pairs[i + 1] + 1))
            # T name[N]: the size of an array being declared.
            if (token.kind == "number" and i >= 3 and self.t(i - 1) == "[" and self.t(i + 1) == "]"
                    and self.tokens[i - 2].kind == "name"
                    and (self.tokens[i - 3].kind == "name" and self.t(i - 3) not in STATEMENT_KEYWORDS
                         or self.t(i - 3) in ("*", "&", ">"))):
                skipped.add(i)
        return skipped


# ---------------------------------------------------------------- the mutants

@dataclasses.dataclass
class Mutant:
    id: str
    file: str
    line: int
    operator: str
    start: int  # the text replaced, as offsets into the file
    end: int
    replaced: str
    replacement: str
    before: str  # the lines the change touches, before and after it
    after: str

    @property
    def place(self):
        return f"{self.file}:{self.line}"


COMPARISON_NEIGHBOURS = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
INTEGER = re.compile(r"(0[xX][0-9A-Fa-f]+|0[bB][01]+|0|[1-9][0-9]*)([uUlLzZ]*)")


def changed_integers(text):
    """The literal one above and, unless it is 0, one below, written as it was (hex stays hex)."""
    match = INTEGER.fullmatch(text)
    if not match:
        return []
    digits, suffix = match.groups()
    value = int(digits, 0)
    results = []
    for operator, new in (("int+1", value + 1), ("int-1", value - 1)):
        if new < 0:
            continue
        if digits[:2] in ("0x", "0X"):
            hex_digits = f"{new:0{len(digits) - 2}X}"
            written = digits[:2] + (hex_digits.lower() if digits[2:].islower() else hex_digits)
        elif digits[:2] in ("0b", "0B"):
            written = digits[:2] + f"{new:0{len(digits) - 2}b}"
        else:
            written = str(new)
        results.append((operator, written + suffix))
    return results


def token_sites(source):
    """(operator, first token, last token, replacement) for every mutation site of a source."""
    tokens, t = source.tokens, source.t
    skipped = source.skipped_tokens()
    for i, token in enumerate(tokens):
        if i in skipped or t(i - 1) == "operator":
            continue
        text = token.text
        if token.kind == "punct" and text in COMPARISON_NEIGHBOURS and i not in source.angles:
            yield "comparison", i, i, COMPARISON_NEIGHBOURS[text]
        elif token.kind == "punct" and text in ("&&", "||"):
            # T&& in a declaration is a reference, not a logical and.
            if not (text == "&&" and (t(i - 1) in ("auto", "const") or t(i + 1) in (")", ",", ">", "..."))):
                yield "and-or", i, i, "||" if text == "&&" else "&&"
        elif token.kind == "punct" and text == "!":
            yield "drop-not", i, i, ""
        elif token.kind == "number":
            for operator, written in changed_integers(text):
                yield operator, i, i, written
        elif token.kind == "name" and text in ("true", "false"):
            yield "true-false", i, i, "false" if text == "true" else "true"
        elif token.kind == "name" and text == "return" and source.function_returns_bool(i):
            end = source.statement_end(i)
            value = tokens[i + 1:end]
            # true and false are swapped already, and !(!f()) is the same as dropping the !.
            plain = [v.text for v in value] not in (["true"], ["false"])
            if end > 0 and value and plain and not (value[0].text == "!" and source.postfix(i + 2, end)):
                expression = source.text[value[0].start:value[-1].end]
                yield "negate-bool-return", i + 1, end - 1, f"!({expression})"
        if token.kind == "name" and source.starts_statement(i):
            end = source.statement_end(i)
            if end > 0 and source.is_call(i, end) and source.alone_on_lines(token.start, tokens[end].end):
                # An empty statement keeps a braceless if's body a body.
                yield "delete-call", i, end, ";"


def squeeze(text):
    return " ".join(text.split())


def find_mutants(file, text):
    """Every mutant of one source file, in the order of the text."""
    source = Source(text)
    mutants = []
    for operator, first, last, replacement in token_sites(source):
        start, end = source.tokens[first].start, source.tokens[last].end
        line_start = text.rfind("\n", 0, start) + 1
        line_end = text.find("\n", end)
        line_end = len(text) if line_end < 0 else line_end
        mutants.append(Mutant(
            id="", file=file, line=text.count("\n", 0, start) + 1, operator=operator, start=start, end=end,
            replaced=text[start:end], replacement=replacement, before=squeeze(text[line_start:line_end]),
            after=squeeze(text[line_start:start] + replacement + text[end:line_end])))
    return mutants


def all_mutants(root=ROOT, files=None, headers=False):
    """Every mutant of the behaviour code, numbered in source order; `files` limits them."""
    mutants = []
    for file in behaviour_sources(root, headers):
        mutants += find_mutants(file, read_source(root / file))
    for number, mutant in enumerate(mutants, 1):
        mutant.id = f"M{number}"
    if files:
        mutants = [m for m in mutants if any(selected(m, f) for f in files)]
    return mutants


def selected(mutant, wanted):
    """--files: a file or folder, or file:line."""
    path, _, line = wanted.partition(":")
    path = path.rstrip("/")
    in_path = mutant.file == path or mutant.file.startswith(path + "/")
    return in_path and (not line or str(mutant.line) == line)


# ---------------------------------------------------------------- processes

class SetupError(Exception):
    """The run cannot go on: a build or the unmutated tests failed, or it was interrupted."""


running = set()
running_lock = threading.Lock()
stopping = threading.Event()  # set on an interrupt: no new process starts


def run(command, cwd, timeout=None):
    """(exit status or None on timeout, output); a command past its time is killed with its children."""
    with running_lock:
        if stopping.is_set():
            raise SetupError("interrupted")
        process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, text=True, errors="replace", start_new_session=True)
        running.add(process)
    try:
        output, _ = process.communicate(timeout=timeout)
        return process.returncode, output
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        output, _ = process.communicate()
        return None, output
    finally:
        with running_lock:
            running.discard(process)


def kill_running():
    with running_lock:
        stopping.set()
        for process in running:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


# ---------------------------------------------------------------- working copies

def checkout_files():
    """The checkout's files as git sees them, uncommitted changes and new files included."""
    code, output = run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], ROOT)
    if code != 0:
        raise SetupError("git ls-files failed:\n" + output)
    return [f for f in output.split("\0") if f and (ROOT / f).is_file()]


def sync_sources(files, copy):
    """Makes the working copy hold the checkout's files; only changed ones are rewritten, so ninja rebuilds little."""
    wanted = set(files)
    for file in files:
        data = (ROOT / file).read_bytes()
        target = copy / file
        if not target.is_file() or target.read_bytes() != data:
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(data)
    for path in copy.rglob("*"):
        if path.is_file() and str(path.relative_to(copy)) not in wanted:
            path.unlink()


@dataclasses.dataclass
class Tree:
    """A worker's copy of the checkout with a build of the tests configured in it."""
    name: str
    source: Path
    build: Path
    jobs: int
    binary: Path = None
    objects: dict = None  # source file relative to the copy -> its object file
    slow_tests: list = dataclasses.field(default_factory=list)
    test_seconds: float = 0.0

    def ninja(self, timeout=None):
        return run(["ninja", "-C", str(self.build), "-j", str(self.jobs), TEST_TARGET], self.build, timeout)


def prepare_tree(worker, sanitize, jobs):
    """The worker's tree built and its tests passing on the unmutated code; the
    build is kept for the next run, which rebuilds only what changed."""
    base = OUT / f"work-{worker}"
    tree = Tree(f"work-{worker}/{'sanitize' if sanitize else 'plain'}", base / "src",
                base / ("sanitize" if sanitize else "plain"), jobs)
    if not (tree.build / "build.ninja").is_file():
        # No build type: no debug information, so compiles and links are quicker; the code is the same.
        command = ["cmake", "-S", str(tree.source), "-B", str(tree.build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE="]
        code, output = run(command + (["-DBEAMLATCH_SANITIZE=ON"] if sanitize else []), base)
        if code != 0:
            raise SetupError(f"{tree.name}: cmake failed:\n{output[-3000:]}")
    code, output = tree.ninja()
    if code != 0:
        raise SetupError(f"{tree.name}: the unmutated build failed:\n{output[-3000:]}")
    tree.binary = next((p for p in tree.build.rglob(TEST_TARGET) if p.is_file() and os.access(p, os.X_OK)), None)
    if tree.binary is None:
        raise SetupError(f"{tree.name}: the build made no {TEST_TARGET}")
    tree.objects = {}
    for entry in json.loads((tree.build / "compile_commands.json").read_text()):
        words = shlex.split(entry["command"])
        if "-o" in words:
            source = Path(entry["file"]).resolve()
            if source.is_relative_to(tree.source.resolve()):
                tree.objects[str(source.relative_to(tree.source.resolve()))] = \
                    Path(entry["directory"]) / words[words.index("-o") + 1]
    started = time.monotonic()
    code, output = run([str(tree.binary)], tree.build)
    tree.test_seconds = time.monotonic() - started
    if code != 0:
        raise SetupError(f"{tree.name}: the tests fail on the unmutated code:\n{output[-3000:]}")
    # The few tests that take a tenth of the time or more run last, so that a
    # fault a quick test catches costs none of them.
    durations = {name: int(ms) for name, ms in re.findall(r"^\[ {7}OK \] (\S+) \((\d+) ms\)", output, re.M)}
    tree.slow_tests = sorted(n for n, ms in durations.items() if ms * 10 >= sum(durations.values()))
    return tree


# ---------------------------------------------------------------- one mutant

@dataclasses.dataclass
class Outcome:
    result: str
    detail: str = ""
    seconds: float = 0.0


SANITIZER_LINE = re.compile(r"(\w+Sanitizer: [\w-]+|runtime error: .*)")


def unfinished_test(output):
    """The test that was running when the binary died or was stopped (GoogleTest flushes each start)."""
    started = re.findall(r"^\[ RUN      \] (\S+)", output, re.M)
    finished = set(re.findall(r"^\[ {7}OK \] (\S+)", output, re.M))
    unfinished = [t for t in started if t not in finished]
    return unfinished[-1] if unfinished else None


def failing_test(output):
    """The first failing test, or the one running when the binary died, and what a sanitizer said."""
    failed = re.search(r"^\[  FAILED  \] (\S+)", output, re.M)
    if failed:
        name = failed.group(1).rstrip(",")  # a parameterised test goes on ", where GetParam() = ..."
    else:
        died = unfinished_test(output)
        name = f"{died} (died)" if died else "(after the tests)"
    finding = SANITIZER_LINE.search(output)
    return name + (f"; {finding.group(1)[:120]}" if finding else "")


def run_tests(tree, timeout):
    """The tests, stopping at the first failure: the quick ones, then the slow ones."""
    deadline = time.monotonic() + timeout
    slow = ":".join(tree.slow_tests)
    for test_filter in ([f"--gtest_filter=-{slow}", f"--gtest_filter={slow}"] if slow else [None]):
        command = [str(tree.binary), "--gtest_fail_fast"] + ([test_filter] if test_filter else [])
        code, output = run(command, tree.build, timeout=max(1.0, deadline - time.monotonic()))
        if code is None:
            return Outcome(TIMEOUT, f"in {unfinished_test(output)}")
        if code != 0:
            return Outcome(CAUGHT, failing_test(output))
    return Outcome(SURVIVED)


def run_mutant(tree, mutant, limit):
    """Writes the mutant into the tree's copy, builds and tests it, and puts the original back."""
    path = tree.source / mutant.file
    original = read_source(path)
    header = mutant.file.endswith(".h")
    if not header and mutant.file not in tree.objects:
        return Outcome(NOT_COMPILED, "not part of the test build")
    if original[mutant.start:mutant.end] != mutant.replaced:
        raise SetupError(f"{mutant.file} changed in the checkout during the run; start again")
    write_source(path, original[:mutant.start] + mutant.replacement + original[mutant.end:])
    started = time.monotonic()
    try:
        # A header rebuilds most of the tests: its build has all the time it takes, its tests the limit.
        code, output = tree.ninja(timeout=None if header else limit)
        if code is None:
            return Outcome(TIMEOUT, "building")
        if code != 0:
            error = re.search(r"error: (.*)", output)
            return Outcome(NOT_COMPILED, error.group(1)[:120] if error else output.strip()[-120:])
        return run_tests(tree, limit if header else limit - (time.monotonic() - started))
    finally:
        # The original back, newer than the mutant's object, and that object
        # gone: the next build compiles the original again, whatever the
        # clock's resolution (a restored file older than the object would be
        # taken for built, and later mutants tested against this one).
        write_source(path, original)
        os.utime(path)
        if not header:
            tree.objects[mutant.file].unlink(missing_ok=True)


def sanitizer_verdict(outcome):
    """A survivor's outcome under the sanitizers."""
    if outcome.result == CAUGHT:
        return dataclasses.replace(outcome, result=SANITIZERS)
    if outcome.result == TIMEOUT:
        return dataclasses.replace(outcome, detail=f"{outcome.detail} under the sanitizers")
    if outcome.result == NOT_COMPILED:
        return dataclasses.replace(outcome, result=SURVIVED, detail="the sanitizer build failed")
    return outcome


# ---------------------------------------------------------------- workers

SURVIVED_BEFORE = OUT / "survived.tsv"  # what survived the runs so far, each mutant as its latest run left it


def change_key(mutant):
    return (mutant.file, mutant.operator, mutant.before, mutant.after)


def earlier_survivors():
    """The changes that survived earlier runs, as (file, operator, line before, line after)."""
    if not SURVIVED_BEFORE.is_file():
        return set()
    return {tuple(line.split("\t")) for line in SURVIVED_BEFORE.read_text().splitlines() if line.count("\t") == 3}


def remember_survivors(mutants, outcomes):
    """This run's survivors in place of what earlier runs said of the same mutants;
    a run over some files leaves what is known of the others."""
    ran = {change_key(m) for m in mutants}
    known = {k for k in earlier_survivors() if k not in ran}
    known |= {change_key(m) for m in mutants if outcomes[m.id].result == SURVIVED}
    SURVIVED_BEFORE.write_text("".join("\t".join(k) + "\n" for k in sorted(known)))


class MutantQueue:
    """Hands out mutants. Those that survived the last run come first, so that
    the sanitizer checks start early rather than pile up at the end. Then each
    worker stays on one file while it can: the file it restored is then the
    one it mutates next, one compile instead of two."""

    def __init__(self, mutants, survived_before):
        self.first = deque(m for m in mutants if change_key(m) in survived_before)
        first = {m.id for m in self.first}
        self.by_file = {}
        for mutant in mutants:
            if mutant.id not in first:
                self.by_file.setdefault(mutant.file, deque()).append(mutant)

    def take(self, previous_file):
        if self.first:
            return self.first.popleft()
        queue = self.by_file.get(previous_file)
        if not queue:
            live = [f for f in self.by_file if self.by_file[f]]
            if not live:
                return None
            queue = self.by_file[max(live, key=lambda f: len(self.by_file[f]))]
        return queue.popleft()


def sanitizer_tree_count(mutants, workers):
    """How many workers also get a sanitizer tree. Each costs a full build, more
    than a dozen survivors' checks, so there are few: one per 200 mutants (a
    tenth or so survive), and every tree an earlier run left, as it costs only a rebuild."""
    built = sum((OUT / f"work-{n}" / "sanitize" / "build.ninja").is_file() for n in range(workers))
    return min(workers, max(built, -(-mutants // 200)))


class Run:
    """One run: every worker tests mutants on its plain tree; the first few also
    check the survivors under the sanitizers as they come, on a second tree,
    and take a plain mutant only while no survivor waits."""

    def __init__(self, mutants, workers, sanitizer_trees, timeout, files):
        self.total = len(mutants)
        self.queue = MutantQueue(mutants, earlier_survivors())
        # A sanitizer tree is built at the start when survivors are to be
        # expected, else when the first one comes (a quick look may have none).
        self.eager_sanitizers = bool(self.queue.first) or len(mutants) >= 200
        self.survivors = deque()  # (mutant, its plain outcome), for the sanitizers
        self.workers, self.sanitizer_trees = workers, sanitizer_trees
        self.timeout, self.files = timeout, files
        self.jobs = max(1, (os.cpu_count() or 1) // workers)
        self.outcomes = {}
        self.setup_seconds = {"plain": [], "sanitizers": []}
        self.limits = {"plain": [], "sanitizers": []}
        self.failure = None
        self.condition = threading.Condition()
        self.started = time.monotonic()

    def go(self):
        threads = [threading.Thread(target=self.worker, args=(n,), daemon=True) for n in range(self.workers)]
        for thread in threads:
            thread.start()
        for thread in threads:
            while thread.is_alive():
                thread.join(0.5)
        if self.failure:
            raise self.failure

    def next_task(self, checks_survivors, previous_file):
        """("sanitize" or "plain", mutant), or None when this worker is done."""
        with self.condition:
            while self.failure is None:
                if checks_survivors and self.survivors:
                    return "sanitize", self.survivors.popleft()
                mutant = self.queue.take(previous_file)
                if mutant:
                    return "plain", (mutant, None)
                # Mutants still in other workers' hands may survive yet.
                if not checks_survivors or len(self.outcomes) == self.total:
                    return None
                self.condition.wait()
            return None

    def prepare(self, n, sanitize):
        started = time.monotonic()
        tree = prepare_tree(n, sanitize, self.jobs)
        kind = "sanitizers" if sanitize else "plain"
        self.setup_seconds[kind].append(time.monotonic() - started)
        # A hang is ten times the tests' own time, with the build's share on top.
        limit = self.timeout or 30 + 10 * tree.test_seconds
        self.limits[kind].append(limit)
        return tree, limit

    def worker(self, n):
        try:
            sync_sources(self.files, OUT / f"work-{n}" / "src")
            checks_survivors = n < self.sanitizer_trees
            # The sanitizer tree, the longer build, may come first, so that it
            # is ready when the survivors come; else trees are built when needed.
            plain, sanitized = None, None
            if checks_survivors and self.eager_sanitizers:
                sanitized = self.prepare(n, True)
            previous = None
            while (task := self.next_task(checks_survivors, previous)) is not None:
                kind, (mutant, earlier) = task
                if kind == "plain" and plain is None:
                    plain = self.prepare(n, False)
                if kind == "sanitize" and sanitized is None:
                    sanitized = self.prepare(n, True)
                started = time.monotonic()
                if kind == "plain":
                    outcome = run_mutant(plain[0], mutant, plain[1])
                    previous = mutant.file
                else:
                    outcome = sanitizer_verdict(run_mutant(sanitized[0], mutant, sanitized[1]))
                outcome.seconds = time.monotonic() - started + (earlier.seconds if earlier else 0)
                if outcome.result == SURVIVED and kind == "plain" and self.sanitizer_trees:
                    with self.condition:
                        self.survivors.append((mutant, outcome))
                        self.condition.notify_all()
                else:
                    self.finish(mutant, outcome)
        except Exception as error:  # the run stops and says why
            with self.condition:
                self.failure = error if isinstance(error, SetupError) else SetupError(f"worker {n}: {error!r}")
                self.condition.notify_all()

    def finish(self, mutant, outcome):
        with self.condition:
            self.outcomes[mutant.id] = outcome
            self.condition.notify_all()
            detail = f"  ({outcome.detail})" if outcome.detail else ""
            print(f"[{len(self.outcomes):4}/{self.total} {time.monotonic() - self.started:4.0f} s] "
                  f"{outcome.result:24} {mutant.place:34} {mutant.operator:18}{detail}", flush=True)


# ---------------------------------------------------------------- report

def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(c).replace("|", "\\|") for c in row) + " |" for row in rows]
    return "\n".join(lines)


def counts_by(mutants, outcomes, key):
    rows = []
    for value in sorted({key(m) for m in mutants}, key=lambda v: OPERATORS.index(v) if v in OPERATORS else v):
        counted = Counter(outcomes[m.id].result for m in mutants if key(m) == value)
        rows.append([value, sum(counted.values())] + [counted[r] for r in RESULTS])
    return rows


def spread(values):
    low, high = round(min(values)), round(max(values))
    return f"{low} s" if low == high else f"{low} to {high} s"


def summary(mutants, outcomes, wall, setup_seconds, limits):
    results = Counter(outcomes[m.id].result for m in mutants)
    survivors = [m for m in mutants if outcomes[m.id].result == SURVIVED]
    header = ["mutants"] + list(RESULTS)
    setup = "; ".join(f"{kind} {spread(values)} each" for kind, values in setup_seconds.items() if values)
    lines = [
        f"{len(mutants)} mutants: " + ", ".join(f"{results[r]} {r}" for r in RESULTS),
        "",
        f"Wall time: {wall:.0f} s. Setting up a tree (sync, build, unmutated tests): {setup}.",
        "Time limit per mutant: " + "; ".join(f"{kind} {spread(v)}" for kind, v in limits.items() if v) + ".",
        "",
        "By file:", "", table(["file"] + header, counts_by(mutants, outcomes, lambda m: m.file)),
        "",
        "By operator:", "", table(["operator"] + header, counts_by(mutants, outcomes, lambda m: m.operator)),
        "",
        f"Survivors ({len(survivors)}):", "",
    ]
    lines += [f"- `{m.place}` {m.operator}: `{m.before}` -> `{m.after}`" for m in survivors] or ["- none"]
    return "\n".join(lines)


def write_reports(mutants, outcomes, text):
    OUT.mkdir(parents=True, exist_ok=True)
    rows = [[m.id, m.file, m.line, m.operator, f"`{m.before}`", f"`{m.after}`", outcomes[m.id].result,
             outcomes[m.id].detail, f"{outcomes[m.id].seconds:.1f}"] for m in mutants]
    header = ["id", "file", "line", "operator", "original", "mutated", "result", "detail", "seconds"]
    (OUT / "report.md").write_text("# Mutation run\n\n" + text + "\n\n## Every mutant\n\n" + table(header, rows) + "\n")
    with open(OUT / "report.tsv", "w") as tsv:
        tsv.write("\t".join(header) + "\n")
        for m in mutants:
            o = outcomes[m.id]
            cells = [m.id, m.file, m.line, m.operator, m.before, m.after, o.result, o.detail, f"{o.seconds:.1f}"]
            tsv.write("\t".join(str(c).replace("\t", " ") for c in cells) + "\n")


# ---------------------------------------------------------------- command

def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--files", nargs="+", metavar="PATH[:LINE]",
                        help="only these files or folders (relative to the checkout), or one line of a file")
    parser.add_argument("--list", action="store_true", help="list the mutants and stop")
    parser.add_argument("--sample", type=int, metavar="N", help="N mutants picked at random (see --seed)")
    parser.add_argument("--seed", type=int, default=1, help="the seed of --sample (default 1)")
    parser.add_argument("--workers", type=int, default=min(os.cpu_count() or 1, 8),
                        help="parallel builds and test runs (default: the cores, at most 8)")
    parser.add_argument("--timeout", type=float,
                        help="seconds per mutant, build and tests (default: 30 + ten times the unmutated tests)")
    parser.add_argument("--no-sanitizers", action="store_true", help="do not run the survivors under the sanitizers")
    parser.add_argument("--headers", action="store_true",
                        help="the behaviour folders' headers too (the run's start values, constants): each of "
                             "their mutants rebuilds most of the tests, so this takes several times as long")
    args = parser.parse_args(argv)

    mutants = all_mutants(files=args.files, headers=args.headers)
    if args.sample is not None:
        mutants = sorted(random.Random(args.seed).sample(mutants, min(args.sample, len(mutants))),
                         key=lambda m: int(m.id[1:]))
    if args.list:
        for m in mutants:
            print(f"{m.id:6} {m.place:34} {m.operator:18} {m.before}\n{'':60}-> {m.after}")
        print(f"{len(mutants)} mutants in {len({m.file for m in mutants})} files")
        return 0
    if not mutants:
        sys.exit("mutate: no mutants (check --files)")

    workers = max(1, min(args.workers, len(mutants)))
    sanitizer_trees = 0 if args.no_sanitizers else sanitizer_tree_count(len(mutants), workers)
    started = time.monotonic()
    try:
        run_ = Run(mutants, workers, sanitizer_trees, args.timeout, checkout_files())
        print(f"{len(mutants)} mutants, {workers} workers, {sanitizer_trees} of them also with the sanitizers; "
              f"setting up {OUT}/work-N", flush=True)
        run_.go()
    except SetupError as error:
        sys.exit(f"mutate: {error}")
    except KeyboardInterrupt:
        kill_running()
        sys.exit("mutate: interrupted; the working copies are set right at the next run")
    wall = time.monotonic() - started

    text = summary(mutants, run_.outcomes, wall, run_.setup_seconds, run_.limits)
    write_reports(mutants, run_.outcomes, text)
    remember_survivors(mutants, run_.outcomes)
    print("\n" + text + f"\n\nEvery mutant: {OUT / 'report.md'} and report.tsv")
    return 0


if __name__ == "__main__":
    sys.exit(main())
