#!/usr/bin/env python3
"""The rate converter's filter tables are what tools/rate_filter_table.py
makes, and the weights the converter works out from them meet the quality
targets at every rate (the tool's own measure of each phase's response).

Run by ctest, with tools/ on PYTHONPATH."""

import contextlib
import io
import os
import unittest

import rate_filter_table

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


class RateFilterTable(unittest.TestCase):
    def test_the_source_is_what_the_tool_writes(self):
        made = io.StringIO()
        with contextlib.redirect_stdout(made):
            rate_filter_table.write_table()
        with open(os.path.join(SOURCE, "src", "playback", "rate_filter_table.cpp")) as f:
            self.assertEqual(f.read(), made.getvalue(),
                             "run: python3 tools/rate_filter_table.py > src/playback/rate_filter_table.cpp")

    def test_every_rate_meets_the_targets(self):
        for rate in rate_filter_table.RATES:
            with self.subTest(rate=rate), contextlib.redirect_stdout(io.StringIO()):
                self.assertTrue(rate_filter_table.check(rate))


if __name__ == "__main__":
    unittest.main()
