#!/usr/bin/env python3
"""Checks scripts/member_audit.py on a deleted write: in a scratch copy of the sources it blanks
the one line that writes a member, for one member of each kind of write, and expects the
audit to flag each of them, while the untouched tree flags none of them. A few forms of a kind
the audit once missed (FORMS: among them a write through a range-for variable, which ctags does
not list) are checked the same way, and so is the field visitor's parameter
load, whose deletion leaves its members written only by the visitor's restore (EXTRA).

Usage: scripts/member_audit_check.py [--root DIR]
Prints "member audit: N deleted writes flagged" and exits 0, or names each miss and exits 1.
"""

import argparse
import functools
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import member_audit as audit  # noqa: E402

# One member for each of these kinds of write is deleted; OPTIONAL kinds only where some member
# is written once and by that kind alone.
KINDS = ("assignment", "compound assignment", "increment", "positional initialiser",
         "constructor initialiser", "mutating call", "out-argument", "sub-member assignment")
OPTIONAL = ("designated initialiser", "copy into", "non-const reference")
# Forms of a kind the audit once missed, each checked on a member written once that way: (name,
# kind, test of the member, its writing line and the line before). A table keeps its declaration
# and loses its rows.
FORMS = (
    ("std::function set in a constructor's initialiser", "constructor initialiser",
     lambda m, text, before: "function<" in m["typeref"]),
    ("row of a static constexpr table", "positional initialiser",
     lambda m, text, before: re.search(r"\bk\w*\s*\[\s*\]\s*=\s*\{", text) is not None),
    ("assignment through a range-for variable", "assignment",
     lambda m, text, before: any(re.search(r"\b" + v + r"\s*(\.|->)\s*" + m["name"] + r"\s*=[^=]", text)
                                 for v in re.findall(r"\bfor\s*\([^;:]*?[&*]\s*(\w+)\s*:", before + " " + text))),
)
TABLE_ROWS = re.compile(r"(\[\s*\]\s*=\s*)\{.*\}")


def visitor_load(m):
    """The one line of a field visitor's parameter load when that load is the member's only
    write beside the visitor's own restore entries."""
    kinds = {k for (k, res) in m["writes"] if k != "offset table"}
    if kinds != {"visitor load"} or not all(res for (_, res) in m["writes"]):
        return None
    loads = {w for w in m["where_w"] if ":" in w} - set(m["where_r"])
    return loads.pop() if len(loads) == 1 else None


# Further kinds, each deleted once where a member has it and expected flagged in one of the
# given categories: (name, member test giving the line to blank, categories).
EXTRA = (
    ("field visitor's parameter load", visitor_load, ("read, written only by an offset table",)),
)


def skipped(folder, names):
    """Objects and build folders; sources whose names begin with "build" are copied."""
    return [n for n in names if n.endswith((".o", ".a"))
            or (n.startswith("build") and os.path.isdir(os.path.join(folder, n)))]


@functools.lru_cache(maxsize=None)
def file_lines(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as fh:
        return fh.read().split("\n")


def line_at(root, where, back=0):
    path, line = where.rsplit(":", 1)
    return file_lines(root, path)[int(line) - 1 - back]


def scan(root):
    ix = audit.Index(root)
    audit.Scanner(ix).run()
    return ix


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args = ap.parse_args()
    ix = scan(args.root)
    chosen = {}
    used_lines = set()
    for m in sorted(ix.members.values(), key=lambda m: (m["struct"], m["name"])):
        if audit.category(m) is not None or len(set(m["where_w"])) != 1:
            continue
        if not any(res and k != "offset table" for (k, res) in m["reads"]):
            continue  # with only unresolved reads it could not be flagged as read
        kinds = {k for (k, res) in m["writes"]}
        if len(kinds) != 1 or not all(res for (_, res) in m["writes"]):
            continue
        kind = next(iter(kinds))
        where = m["where_w"][0]
        if where in used_lines or where in m["where_r"]:
            continue
        form = next((name for name, k, test in FORMS
                     if k == kind and name not in chosen
                     and test(m, line_at(args.root, where), line_at(args.root, where, 1))), None)
        if form is not None:
            chosen[form] = (m, where)
            used_lines.add(where)
            continue
        if kind not in KINDS + OPTIONAL or kind in chosen:
            continue
        chosen[kind] = (m, where)
        used_lines.add(where)
    for name, pick, _ in EXTRA:
        for m in sorted(ix.members.values(), key=lambda m: (m["struct"], m["name"])):
            if audit.category(m) is not None or not any(res and k != "offset table" for (k, res) in m["reads"]):
                continue
            where = pick(m)
            if where and where not in used_lines:
                chosen[name] = (m, where)  # a load writes many members at one line; one stands for all
                break
    missing = [k for k in KINDS + tuple(f[0] for f in FORMS) + tuple(e[0] for e in EXTRA) if k not in chosen]
    if missing:
        print("member audit: no member written once by " + ", ".join(missing))
        return 1
    with tempfile.TemporaryDirectory(prefix="member-audit-") as scratch:
        for d in audit.SOURCE_DIRS:
            src = os.path.join(args.root, d)
            if os.path.isdir(src):
                shutil.copytree(src, os.path.join(scratch, d), ignore=skipped)
        for kind, (m, where) in chosen.items():
            path, line = where.rsplit(":", 1)
            full = os.path.join(scratch, path)
            with open(full, encoding="utf-8", errors="replace") as fh:
                lines = fh.readlines()
            kept = lines[int(line) - 1]
            lines[int(line) - 1] = TABLE_ROWS.sub(r"\1{}", kept) if kind == FORMS[1][0] else "\n"
            with open(full, "w", encoding="utf-8") as fh:
                fh.writelines(lines)
        after = scan(scratch)
    misses = []
    for kind, (m, where) in sorted(chosen.items()):
        key = (m["struct"], m["name"])
        got = after.members.get(key)
        want = next((e[2] for e in EXTRA if e[0] == kind), ("read, never written",))
        flagged = got is not None and audit.category(got) in want
        print(f"{kind}: {m['struct']}::{m['name']} written at {where}: {'flagged' if flagged else 'MISSED'}")
        if not flagged:
            misses.append(key)
    if misses:
        print(f"member audit: {len(misses)} deleted writes not flagged")
        return 1
    print(f"member audit: {len(chosen)} deleted writes flagged")
    return 0


if __name__ == "__main__":
    sys.exit(main())
