#!/usr/bin/env python3
"""Lists the data members of engine/ and game/ that production code reads and never writes.

Usage: scripts/member_audit.py [--root DIR] [--json FILE] [--all] [--member Struct::name]

What it counts and how each part works: scripts/member_audit_parts/__init__.py.
"""

import sys

from member_audit_parts import SOURCE_DIRS, Index, Scanner, category, main, summary

__all__ = ["SOURCE_DIRS", "Index", "Scanner", "category", "main", "summary"]

if __name__ == "__main__":
    sys.exit(main(__doc__.split("\n")[0]))
