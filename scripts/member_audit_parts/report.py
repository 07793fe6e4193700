"""The report: each member's category from its counts, the flagged list, and the command line.
"""

import argparse
import json
import os

from .type_index import Index
from .scan import Scanner

# The checkout: the folder above scripts/.
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def summary(m):
    reads = sum(n for (k, _), n in m["reads"].items() if k != "offset table")
    restore_reads = sum(n for (k, _), n in m["reads"].items() if k == "offset table")
    sure_w = sum(n for (k, res), n in m["writes"].items() if res and k != "offset table")
    any_w = sum(n for (k, res), n in m["writes"].items() if k != "offset table")
    restore_w = sum(n for (k, _), n in m["writes"].items() if k == "offset table")
    return reads, restore_reads, sure_w, any_w, restore_w


def category(m):
    reads, restore_reads, sure_w, any_w, restore_w = summary(m)
    if reads == 0:
        return None
    sure_r = sum(n for (k, res), n in m["reads"].items() if res and k != "offset table")
    if any_w == 0 and restore_w == 0:
        return "read, never written" if sure_r else "read only where the receiver's type is unknown, never written"
    if any_w == 0:
        return "read, written only by an offset table"
    if sure_w == 0:
        return "read, written only where the receiver's type is unknown"
    return None


def main(description):
    ap = argparse.ArgumentParser(description=description)
    ap.add_argument("--root", default=ROOT)
    ap.add_argument("--json", help="write every member's counts to this file")
    ap.add_argument("--all", action="store_true", help="print every member's counts")
    ap.add_argument("--member", action="append", default=[], help="print the uses of Struct::name")
    ap.add_argument("--strict", action="store_true",
                    help="list only members read and never written (no unresolved or offset-table writes)")
    args = ap.parse_args()
    ix = Index(args.root)
    sc = Scanner(ix)
    sc.run()
    members = sorted(ix.members.values(), key=lambda m: (m["file"], m["line"]))
    flagged = []
    for m in members:
        c = category(m)
        if c and (not args.strict or c == "read, never written"):
            flagged.append((c, m))
    for want in args.member:
        for m in members:
            if f"{m['struct']}::{m['name']}".endswith(want):
                print(f"{m['struct']}::{m['name']} {m['file']}:{m['line']}")
                for (k, res), n in sorted(m["reads"].items()):
                    print(f"  read  {k}{'' if res else ' (unresolved)'}: {n}")
                for (k, res), n in sorted(m["writes"].items()):
                    print(f"  write {k}{'' if res else ' (unresolved)'}: {n}")
                print("  reads at: " + " ".join(m["where_r"]))
                print("  writes at: " + " ".join(m["where_w"]))
    if args.all:
        for m in members:
            r, rr, sw, aw, rw = summary(m)
            print(f"{m['struct']}::{m['name']}\t{m['file']}:{m['line']}\treads {r}\twrites {sw}+{aw - sw}\trestore {rw}")
    if not args.member:
        for c, m in flagged:
            print(f"{c}: {m['struct']}::{m['name']} ({m['file']}:{m['line']}) read at {' '.join(m['where_r'][:3])}")
    print(f"flagged: {len(flagged)} of {len(members)} members")
    if args.json:
        with open(args.json, "w") as fh:
            json.dump([{"struct": m["struct"], "name": m["name"], "file": m["file"], "line": m["line"],
                        "category": category(m),
                        "reads": {f"{k}{'' if r else ' (unresolved)'}": n for (k, r), n in m["reads"].items()},
                        "writes": {f"{k}{'' if r else ' (unresolved)'}": n for (k, r), n in m["writes"].items()},
                        "read_at": m["where_r"], "written_at": m["where_w"]} for m in members], fh, indent=1)
    return 0
