#!/usr/bin/python3
"""tests/examples/extract: which lines of a document are commands, of which
kind, and that the script it writes runs them and checks the failing ones."""
import importlib.machinery
import os
import subprocess
import tempfile
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
loader = importlib.machinery.SourceFileLoader("extract", os.path.join(HERE, "extract"))
extract = types.ModuleType("extract")
loader.exec_module(extract)

README = """# Title

Prose with `orvel render --inline` that is not a command.

<!-- commands: clone -->

    scripts/demo

    scripts/release   # after a blank line, still the same block

Text.

    orvel render --size 8x8 -o a.png
    # a comment
    orvel render --size 7x7 --tileable -o a.png
    # orvel: --tileable: 7x7 does not tile
    orvel render \\
      --size 4x4 -o b.png

```text
orvel render [INPUT] -o OUTPUT
```

```sh
cp a.png c.png
```

| picture | command |
|---|---|
| ![x](x.png) | `orvel render --size 2x2 -o t.png` and `not a command` |

<!-- commands: not run (needs a display) -->

```
gimp c.png
```

<!-- commands: uninstall -->

    apt remove orvel
"""

MANUAL = r""".TH ORVEL 1
.SH FILES
.EX
orvel\-recording 2
.EE
.SH EXAMPLES
.EX
orvel render \-\-fg \(aq#ffffff\(aq \-o a.png
.\" a roff comment inside the block
.EE
.\" commands: not run (an hour long)
.EX
orvel render \-\-size 99999x99999 \-o big.tif
.EE
.SH SEE ALSO
"""


class Commands(unittest.TestCase):
    def test_markdown_blocks_markers_tables_and_errors(self):
        found = extract.commands("README.md", README)
        self.assertEqual([(kind, line, command, error) for kind, line, command, error in found], [
            ("clone", 7, "scripts/demo", None),
            ("clone", 9, "scripts/release   # after a blank line, still the same block", None),
            ("examples", 13, "orvel render --size 8x8 -o a.png", None),
            ("examples", 15, "orvel render --size 7x7 --tileable -o a.png", "orvel: --tileable: 7x7 does not tile"),
            ("examples", 17, "orvel render \\\n  --size 4x4 -o b.png", None),
            ("examples", 25, "cp a.png c.png", None),
            ("examples", 30, "orvel render --size 2x2 -o t.png", None),
            (None, 35, "gimp c.png", None),
            ("uninstall", 40, "apt remove orvel", None),
        ])

    def test_manual_examples_section_escapes_and_exclusions(self):
        found = extract.commands("orvel.1.in", MANUAL)
        self.assertEqual(found, [("examples", 8, "orvel render --fg '#ffffff' -o a.png", None),
                                 (None, 13, "orvel render --size 99999x99999 -o big.tif", None)])

    def test_documents_it_cannot_read_are_refused(self):
        cases = [
            ("README.md", "<!-- commands: later -->\n\n    x\n", "unknown marker"),
            ("README.md", "<!-- commands: not run -->\n\n    x\n", "unknown marker"),
            ("README.md", "<!-- commands: clone -->\n\nProse.\n\n    x\n", "no code block follows"),
            ("README.md", "    x\n\n<!-- commands: clone -->\n", "no code block follows"),
            ("README.md", "<!-- commands: clone -->\n```text\nx\n```\n", "holds no commands"),
            ("README.md", "    # orvel: an error of nothing\n", "follows no command"),
            ("README.md", "    x\n    # comment\n    # orvel: after a comment\n", "follows no command"),
            ("README.md", "```\nx\n", "never closed"),
            ("README.md", "    x \\\n", "continued past the end"),
            ("orvel.1", ".SH EXAMPLES\n.EX\norvel \\fBrender\\fR\n.EE\n", "roff escape"),
        ]
        for path, text, problem in cases:
            with self.subTest(text=text):
                with self.assertRaisesRegex(extract.Problem, problem):
                    extract.commands(path, text)


class Script(unittest.TestCase):
    """The written script, run: a failing command must fail with its message
    and leave the folder as it was."""

    def run_script(self, document):
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "README.md")
            with open(path, "w") as f:
                f.write(document)
            script = extract.script("examples", [("README.md", extract.commands("README.md", document))])
            return subprocess.run(["bash", "-c", script], cwd=scratch, capture_output=True, text=True)

    def test_failing_commands(self):
        fail = "echo 'orvel: no' >&2; exit 1"
        cases = [
            ("fails with its message", "    echo a > f\n    (%s)\n    # orvel: no\n    test -f f\n" % fail, True, ""),
            ("a later command fails", "    true\n    false\n    echo never\n", False, "README.md:2: false"),
            ("succeeds where it should fail", "    true\n    # orvel: no\n", False, "should have failed"),
            ("another message", "    (%s)\n    # orvel: yes\n" % fail, False, "expected: orvel: yes"),
            ("changes the folder", "    echo a > f\n    (echo b > f; %s)\n    # orvel: no\n" % fail, False,
             "changed the folder"),
        ]
        for name, document, passes, said in cases:
            with self.subTest(name):
                result = self.run_script(document)
                self.assertEqual(result.returncode == 0, passes, result.stderr)
                self.assertIn(said, result.stderr)
                self.assertNotIn("echo never", result.stderr)

    def test_each_document_runs_in_an_empty_folder_of_its_own(self):
        documents = [("a.md", [("examples", 1, "ls -A >&2; touch mine", None)]),
                     ("b.md", [("examples", 1, "ls -A >&2", None)])]
        result = subprocess.run(["bash", "-c", extract.script("examples", documents)], capture_output=True,
                                text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([l for l in result.stderr.splitlines() if not l.startswith("+ ")], [])


if __name__ == "__main__":
    unittest.main()
