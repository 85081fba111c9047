#!/usr/bin/python3
"""bench/plot draws whatever figures there are: a tool that is not installed
or a kernel without figures is left out and named, never handed to gnuplot as
a column without values (which it refuses: "No valid points")."""
import importlib.machinery
import os
import subprocess
import tempfile
import types
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
loader = importlib.machinery.SourceFileLoader("plot", os.path.join(ROOT, "bench", "plot"))
plot = types.ModuleType("plot")
loader.exec_module(plot)

TOOLS = """size       file  tool                     median s        MB  x orvel
512x512    tif   orvel render               0.0100      0.25        1
512x512    tif   ImageMagick plasma         0.0631      0.25        6
512x512    png   orvel render               0.0200      0.10        1
512x512    png   ImageMagick plasma         0.0893      0.13        4
left out: G'MIC plasma (gmic is not installed)
"""
# The same with each row against the limit of its file's bytes, a row of its own.
LIMITED = """size       file  tool                     median s        MB  x orvel  x limit
512x512    tif   orvel render               0.0100      0.25        1     2.00
512x512    tif   dd of the same bytes       0.0050      0.25     0.50     1.00
512x512    tif   ImageMagick plasma         0.0631      0.25        6    12.62
512x512    png   orvel render               0.0200      0.10        1     1.05
512x512    png   pigz -1, all cores         0.0190      0.12     0.95     1.00
"""
# A processor without AVX-512: its column holds no figure.
SYNTHESIS = """
Synthesis time as a multiple of memset of the same buffer, median of one run (lower is better)
samples size   style        avx512      avx2      sse2  reference
8       128    additive          -    11.64x    15.16x          -
8       4096   additive          -     3.48x     9.30x    642.45x
"""
NOTHING = """
Whole run as a multiple of memcpy of the document, median of one run (lower is better)
filter      document          best
Plain       Grey8_4096           -
"""
FULL = TOOLS.replace("left out: G'MIC plasma (gmic is not installed)\n", "") + SYNTHESIS.replace("   -    11", "2.0x    11").replace("   -     3", "1.5x     3")


class Plot(unittest.TestCase):
    def draw(self, figures):
        left_out = []
        with tempfile.TemporaryDirectory() as scratch:
            chart = os.path.join(scratch, "chart.svg")
            commands = plot.script(figures, chart, left_out)
            result = subprocess.run(["gnuplot"], input=commands, text=True, capture_output=True)
            drawn = os.path.exists(chart) and os.path.getsize(chart) > 0
        return commands, left_out, result, drawn

    def test_what_has_no_figures_is_left_out_and_named(self):
        cases = [
            ("a peer not installed, a kernel without figures, a panel without any", TOOLS + SYNTHESIS + NOTHING,
             ["G'MIC plasma (gmic is not installed)", "avx512 in 'Synthesis time", "the panel 'Whole run"]),
            ("every figure there", FULL, []),
        ]
        for name, figures, named in cases:
            with self.subTest(name):
                commands, left_out, result, drawn = self.draw(figures)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(drawn)
                self.assertEqual(len(left_out), len(named), left_out)
                for expected, said in zip(named, left_out):
                    self.assertTrue(said.startswith(expected), said)
                self.assertNotIn("G'MIC", commands)
                self.assertEqual("avx512" in commands, not named)

    def test_tools_are_read_with_or_without_their_limits(self):
        self.assertEqual(plot.peers(TOOLS)[1], ("512x512 tif", "ImageMagick plasma", 0.0631))
        self.assertEqual(plot.peers(LIMITED)[1], ("512x512 tif", "dd of the same bytes", 0.005))
        self.assertEqual(plot.peers(LIMITED)[4], ("512x512 png", "pigz -1, all cores", 0.019))
        commands, left_out, result, drawn = self.draw(LIMITED + SYNTHESIS.replace("   -    11", "2.0x    11"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(drawn)
        self.assertIn("dd of the same bytes", commands)


if __name__ == "__main__":
    unittest.main()
