"""The mutation command's own tests: where it finds mutants in C++ text, and
that a mutant never leaks into the next one's build.

    /usr/bin/python3 -m pytest scripts/mutate_test.py
"""

import shutil
import textwrap

import pytest

import mutate


def sites(code):
    """(operator, the text replaced, its replacement) of every mutant of a snippet."""
    text = textwrap.dedent(code)
    return sorted((m.operator, m.replaced, m.replacement) for m in mutate.find_mutants("x.cpp", text))


@pytest.mark.parametrize("code, expected", [
    # What is not code is never touched.
    ('''
     // if (a < b && !c) return 1;
     /* x == y || true */
     #if VALUE > 1 && !defined(X)
     #define LIMIT (3 < 4)
     #endif
     const char* s = "a < b && !c || 1";
     const char* r = R"x(a < b" && !c)x";
     char c = '!';
     ''', []),
    # Template brackets are not comparisons; the comparisons beside them are.
    ('''
     void f() {
         auto x = static_cast<std::uint16_t>(y) < std::numeric_limits<int>::max();
         if (a < b && c > d) g();
     }
     ''', [("and-or", "&&", "||"), ("comparison", "<", "<="), ("comparison", "<", "<="),
           ("comparison", ">", ">=")]),
    # An array's size and a static_assert stay; an index and an initial value change.
    ('''
     static_assert(sizeof(int) == 4 && true, "int");
     void f() {
         char buffer[64];
         buffer[3] = 0;
     }
     ''', [("int+1", "0", "1"), ("int+1", "3", "4"), ("int-1", "3", "2")]),
    # A call statement alone on its lines is deleted (a braceless body keeps a
    # body); an assignment, a declaration and a call sharing its line are not.
    ('''
     void f() {
         g();
         os.Send(a,
                 b);
         x = h();
         Type v(w);
         if (x) k();
         if (y)
             m();
         platform().End(w);  // ends
         switch (n) {
         case Mode::On:
             on();
             break;
         default:
             off();
         }
     }
     ''', [("delete-call", "g();", ";"), ("delete-call", "m();", ";"), ("delete-call", "off();", ";"),
           ("delete-call", "on();", ";"), ("delete-call", "os.Send(a,\n            b);", ";"),
           ("delete-call", "platform().End(w);", ";")]),
    # A bool result is negated, in a bool function only, and not in a lambda
    # inside one; true, false and !f() are left to their own operators.
    ('''
     namespace {
     bool ready() { return flag; }
     int count() { return total; }
     }
     static bool Panel::open() const {
         auto pick = [&] { return chosen; };
         if (pick()) return true;
         return !ended();
     }
     ''', [("drop-not", "!", ""), ("negate-bool-return", "flag", "!(flag)"), ("true-false", "true", "false")]),
    # Integers one up and one down, written as they were; 0 only up.
    ('''
     constexpr std::uint16_t Bit = 0x8000;
     constexpr unsigned Mask = 0xffu;
     int zero = 0;
     double half = 0.5;
     ''', [("int+1", "0", "1"), ("int+1", "0x8000", "0x8001"), ("int+1", "0xffu", "0x100u"),
           ("int-1", "0x8000", "0x7FFF"), ("int-1", "0xffu", "0xfeu")]),
])
def test_mutation_sites(code, expected):
    assert sites(code) == sorted(expected)


def test_the_behaviour_folders_come_from_cmake_without_platform(tmp_path):
    (tmp_path / "CMakeLists.txt").write_text(textwrap.dedent('''
        set(BEAMLATCH_BEHAVIOUR_SOURCES
          platform/platform.cpp
          core/a.cpp  # the core
          core/deep/b.cpp
          app/c.cpp
        )
        add_library(x STATIC ${BEAMLATCH_BEHAVIOUR_SOURCES} tests/t.cpp)
        '''))
    for file in ("platform/platform.cpp", "core/a.cpp", "core/deep/b.cpp", "core/d.cpp", "app/c.cpp",
                 "app/c.h", "tests/t.cpp"):
        (tmp_path / file).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / file).write_text("")
    assert mutate.behaviour_sources(tmp_path) == ["app/c.cpp", "core/a.cpp", "core/d.cpp", "core/deep/b.cpp"]


def change(file, text, old, new):
    start = text.index(old)
    return mutate.Mutant("M1", file, 1, "test", start, start + len(old), old, new, old, new)


@pytest.mark.skipif(not (shutil.which("ninja") and shutil.which("g++")), reason="needs ninja and g++")
def test_each_mutant_is_built_and_tested_on_its_own(tmp_path):
    """Mutants one after another in one tree: each ends as it should, and none
    leaks into the next one's build. If a restore went unseen by ninja, the
    last, harmless mutant would be tested against an earlier one's fault."""
    source, build = tmp_path / "src", tmp_path / "build"
    source.mkdir()
    build.mkdir()
    files = {
        "x.cpp": "int x() { return 1; }\n",
        "y.cpp": "int y() { return 2; }\n",
        "main.cpp": "int x();\nint y();\nint main() { return x() == 1 && y() >= 2 ? 0 : 1; }\n",
    }
    for name, text in files.items():
        (source / name).write_text(text)
    (build / "build.ninja").write_text(textwrap.dedent(f'''\
        rule cc
          command = g++ -c $in -o $out
        rule link
          command = g++ $in -o $out
        build x.o: cc {source}/x.cpp
        build y.o: cc {source}/y.cpp
        build main.o: cc {source}/main.cpp
        build {mutate.TEST_TARGET}: link x.o y.o main.o
        '''))
    tree = mutate.Tree("t", source, build, 1, binary=build / mutate.TEST_TARGET,
                       objects={name: build / name.replace(".cpp", ".o") for name in files})
    assert tree.ninja()[0] == 0

    x, y = files["x.cpp"], files["y.cpp"]
    for mutant, limit, result in [
        (change("x.cpp", x, "return 1", "return 2"), 60, mutate.CAUGHT),
        (change("x.cpp", x, "return 1", "return"), 60, mutate.NOT_COMPILED),
        (change("x.cpp", x, "return 1", "while (true) {}"), 2, mutate.TIMEOUT),
        (change("y.cpp", y, "return 2", "return 3"), 60, mutate.SURVIVED),
    ]:
        assert (mutant.after, mutate.run_mutant(tree, mutant, limit).result) == (mutant.after, result)
    assert {name: (source / name).read_text() for name in files} == files
