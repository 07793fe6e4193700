#!/usr/bin/env python3
"""Counts the production reads and writes of every data member of every struct and class in
engine/ and game/, and lists the members that are read and never written.

Usage: scripts/member_audit.py [--root DIR] [--json FILE] [--all] [--member Struct::name]

A universal-ctags index gives the members (in declaration order), functions, locals and
parameters; a small lexer walks the sources of engine/, game/ and tool/ (tests/, fuzz/ and
bench/ are not production). Each use of a member name is matched to its struct by the
receiver's type where the name is shared (locals, parameters, members, return types, `auto`
initialisers, implicit `this`); a use whose receiver stays unknown counts for every struct with
that name, marked "unresolved".

A write is an assignment or compound assignment, ++/--, a constructor's initialiser, a
designated or positional brace initialisation, a copy into it (memcpy, std::copy/fill, a byte
copy of the whole enclosing struct), a non-const reference binding or out-argument, a call of a
mutating container method or a non-const method, and a write of a sub-member or an element.
Also: a lambda in a constructor's initialiser, positional braces through a pointer, `*this`, a
reference or an `initializer_list` parameter, tables and guards declared with a type (`const T x{}`,
`static constexpr T kRows[] = {}`, `struct G {...} g{}`, a macro that makes `T{...}`), a member
handed to a local's constructor by reference or bound to a reference member of an aggregate,
`std::tie(a, b) = ...`, `m.data()` as an out-pointer, a branch of `?:` that is written, a member's
address in another member's default, a call of a random engine or a method of a struct with a
mutable memo, a default computed from another member, and a template's memcpy into the
`std::span<T>` its callers hand it. Receivers are also typed through what ctags leaves out:
range-for variables, using-declarations of a type, the object of a function-local struct
(`struct Call {...} const call{...}`), the file's own unnamed-namespace struct over a namesake
elsewhere, and a type nested in a base class named without its class. A reference parameter
typed by a template parameter takes the one struct that has every member the function uses
through it, else, where the calls of its function in the same file all hand known structs,
those structs. Also typed: namespace aliases, `lock()` and `get()` of smart pointers, iterators
of `begin()` and of the search algorithms, calls of a local lambda with a declared return
type, a const and a non-const overload of one method, and a member declared with its own
struct (`struct L {...} layout{};`); a type named by a template parameter (`M`, `typename
M::Body`) stands for every struct the function template is used with explicitly (`f<Form>`),
and a write through it counts for each; structured bindings take their element's type; a
local of a `case` block that ctags leaves out is read from its declaration. A C array member
handed whole to a non-const pointer parameter, or bound to a non-const pointer local
("non-const pointer"), is written. A call of a function of the file's own returns that
function's type even where other files have functions of that name. A field visitor's lambda that copies into its `auto& member` while keeping to the
parameter block's layout kind (LOAD_SECTIONS) is the car record's parameter load: a live write
("visitor load") of every visited member of that section, not a restore.
Entries of an offset table (a macro whose body takes `offsetof(T, member)`) count as a restore:
both a read and a write, listed apart, since they copy a value back rather than make it.

Output: a line per flagged member, "flagged: N of M members", exit 0. A member is flagged as
read and never written; read only through receivers of unknown type and never written; written
only by an offset table; or written only through receivers of unknown type. `--all` prints every
member's counts. Needs universal-ctags (scripts/setup.sh installs it).
"""

import argparse
import bisect
import collections
import json
import os
import re
import shutil
import subprocess
import sys

SOURCE_DIRS = ("engine", "game", "tool")
MEMBER_DIRS = ("engine", "game")
EXTS = (".h", ".hpp", ".cpp", ".cc", ".inl")

ASSIGN = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="}
MUTATORS = {
    "push_back", "emplace_back", "push_front", "emplace_front", "insert", "emplace", "resize",
    "assign", "clear", "fill", "push", "pop", "pop_back", "pop_front", "reset", "swap", "erase",
    "append", "reserve", "set", "try_emplace", "insert_or_assign", "emplace_hint", "shrink_to_fit",
    "store", "exchange", "fetch_add", "fetch_sub", "merge", "splice", "sort", "replace",
    "seed", "discard",
}
# Types whose call operator changes them.
STATEFUL_CALLS = {"mt19937", "mt19937_64", "minstd_rand", "minstd_rand0", "default_random_engine",
                  "ranlux24", "ranlux48", "knuth_b", "ranlux24_base", "ranlux48_base"}
ELEMENT_METHODS = {"front", "back", "at", "value", "operator[]", "top"}
# Algorithms that return an iterator into the range their first argument begins.
ITERATOR_CALLS = {"find", "find_if", "find_if_not", "lower_bound", "upper_bound", "min_element", "max_element",
                  "adjacent_find", "partition_point", "search", "find_end", "find_first_of"}
DEREF_METHODS = {"get", "lock"}
# Calls whose argument at the given index (-1: the last) is written.
COPY_DEST = {
    "memcpy": (0,), "memmove": (0,), "memset": (0,), "copy": (-1,), "copy_n": (-1,),
    "copy_backward": (-1,), "fill": (0,), "fill_n": (0,), "swap": (0, 1), "getline": (1,),
    "from_chars": (2,), "iota": (0,), "generate": (0,), "transform": (-1,), "exchange": (0,),
    "reverse": (0,), "sort": (0,), "stable_sort": (0,), "iter_swap": (0, 1), "move": (-1,),
}
# A field visitor's lambda that copies into the member it is handed is a load, not a restore,
# when it keeps to one of these layout kinds: the car's parameter block fills the record's
# member `p` (a lambda that keeps to the snapshot's work area restores).
LOAD_SECTIONS = {"params": "p"}
# Members that hold no value to hand on: locks, wake-ups and threads.
NO_VALUE_TYPES = r"\b(mutex|shared_mutex|recursive_mutex|timed_mutex|condition_variable(_any)?|once_flag|thread|jthread|latch|barrier|atomic_flag|stop_source)\b"
# Words that start a statement or an expression rather than a declaration's type.
DECL_STOP = {"return", "case", "else", "do", "throw", "new", "delete", "co_return", "co_yield",
             "goto", "using", "typedef", "operator", "template", "sizeof", "decltype", "namespace"}
# Words that begin a statement that declares nothing.
STATEMENT_WORDS = {"if", "for", "while", "switch", "break", "continue", "default", "case", "public", "private",
                   "protected", "static_assert", "co_await", "asm", "friend", "explicit", "virtual", "inline"}
IGNORE_CALLS = {"sizeof", "alignof", "decltype", "offsetof", "static_assert", "noexcept", "typeid"}
CV_WORDS = {"const", "volatile", "struct", "class", "typename", "mutable", "static", "inline",
            "constexpr", "unsigned", "signed", "enum", "union", "thread_local", "extern"}
WRAPPERS_DEREF = {"unique_ptr", "shared_ptr", "weak_ptr", "optional", "reference_wrapper",
                  "observer_ptr", "not_null"}
WRAPPERS_ELEM = {"vector", "array", "span", "deque", "list", "set", "basic_string_view",
                 "initializer_list", "valarray", "forward_list", "static_vector", "small_vector"}
WRAPPERS_MAP = {"map", "unordered_map", "multimap", "flat_map"}

TOKEN_RE = re.compile(r"""
    (?P<str>"[^"\n]*"|'[^'\n]*')
  | (?P<id>[A-Za-z_]\w*)
  | (?P<num>\.?\d[\w.']*(?:[eEpP][+-]\w*)?)
  | (?P<op><<=|>>=|->\*|->|\+\+|--|<<|>>|<=|>=|==|!=|&&|\|\||\+=|-=|\*=|/=|%=|&=|\|=|\^=|::|\.\.\.|[{}()\[\];,.<>?:=+\-*/%&|^!~\#])
""", re.X)


def strip_source(text):
    """Blanks comments and string/char literals, keeping newlines; returns the text and the
    preprocessor directives as (line, joined text)."""
    out = []
    i, n = 0, len(text)
    directives = []
    line_start = True
    line = 1
    while i < n:
        c = text[i]
        if c == "\n":
            out.append(c)
            line += 1
            line_start = True
            i += 1
            continue
        if line_start and c == "#":
            j = i
            body = []
            start_line = line
            while j < n:
                k = text.find("\n", j)
                if k < 0:
                    k = n
                seg = text[j:k]
                body.append(seg)
                if seg.rstrip().endswith("\\") and k < n:
                    out.append(" " * (k - j) + "\n")
                    line += 1
                    j = k + 1
                    continue
                out.append(" " * (k - j))
                j = k
                break
            joined = " ".join(s.rstrip("\\") for s in body)
            joined = re.sub(r"//.*", "", joined)
            directives.append((start_line, joined))
            i = j
            continue
        if not c.isspace():
            line_start = False
        if c == "/" and i + 1 < n and text[i + 1] == "/":
            k = text.find("\n", i)
            k = n if k < 0 else k
            out.append(" " * (k - i))
            i = k
            continue
        if c == "/" and i + 1 < n and text[i + 1] == "*":
            k = text.find("*/", i + 2)
            k = n if k < 0 else k + 2
            seg = text[i:k]
            out.append(re.sub(r"[^\n]", " ", seg))
            line += seg.count("\n")
            i = k
            continue
        if c == "R" and i + 1 < n and text[i + 1] == '"' and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if m:
                end = text.find(")" + m.group(1) + '"', i)
                end = n if end < 0 else end + len(m.group(1)) + 2
                seg = text[i:end]
                out.append('""' + re.sub(r"[^\n]", " ", seg[2:]))
                line += seg.count("\n")
                i = end
                continue
        if c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            q = c
            j = i + 1
            while j < n and text[j] != q and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(q + " " * max(0, j - i - 2) + q if j - i >= 2 else q)
            i = j
            continue
        out.append(c)
        i += 1
    return "".join(out), directives


class Tokens:
    def __init__(self, text):
        self.val = []
        self.line = []
        ln = 1
        pos = 0
        for m in TOKEN_RE.finditer(text):
            ln += text.count("\n", pos, m.start())
            pos = m.start()
            self.val.append(m.group(0))
            self.line.append(ln)
        self.n = len(self.val)
        self.match = [-1] * self.n
        stack = []
        pairs = {")": "(", "]": "[", "}": "{"}
        for i, v in enumerate(self.val):
            if v in "([{":
                stack.append(i)
            elif v in pairs:
                while stack and self.val[stack[-1]] != pairs[v]:
                    stack.pop()
                if stack:
                    j = stack.pop()
                    self.match[i] = j
                    self.match[j] = i

    def v(self, i):
        return self.val[i] if 0 <= i < self.n else ""

    def open_angle(self, k):
        """The `<` that opens the template arguments closed by the `>` at k (-1 when none)."""
        d = 0
        while k >= 0:
            if self.val[k] == ">":
                d += 1
            elif self.val[k] == "<":
                d -= 1
                if d == 0:
                    break
            k -= 1
        return k


def is_ident(s):
    return bool(s) and (s[0].isalpha() or s[0] == "_")


class Type:
    """A parsed type: a qualified name with template arguments, and pointer/array levels."""
    __slots__ = ("name", "args", "ptr", "ref_const", "alts")

    def __init__(self, name, args=(), ptr=0, ref_const=False, alts=()):
        self.name, self.args, self.ptr, self.ref_const = name, tuple(args), ptr, ref_const
        self.alts = tuple(alts)  # further structs a template's instantiations give

    def __repr__(self):
        return f"{self.name}<{','.join(map(repr, self.args))}>{'*' * self.ptr}"


def parse_type(s):
    """Parses a ctags typeref ("typename:const std::vector<Foo> &") into a Type, or None."""
    if not s:
        return None
    if ":" in s and s.split(":", 1)[0] in ("typename", "meta", "struct", "class", "union", "enum"):
        s = s.split(":", 1)[1]
    toks = re.findall(r"[A-Za-z_]\w*|::|<|>|,|\*|&+|\[[^\]]*\]|\(|\)|\d+", s)
    pos = [0]

    def one():
        names = []
        ptr = 0
        args = []
        const = False
        while pos[0] < len(toks):
            t = toks[pos[0]]
            if t in CV_WORDS:
                const = const or t == "const"
                pos[0] += 1
            elif t == "::":
                pos[0] += 1
            elif is_ident(t) and not names or (is_ident(t) and toks[pos[0] - 1] == "::"):
                names.append(t)
                pos[0] += 1
            elif t == "<":
                pos[0] += 1
                while pos[0] < len(toks) and toks[pos[0]] != ">":
                    a = one()
                    if a:
                        args.append(a)
                    if pos[0] < len(toks) and toks[pos[0]] == ",":
                        pos[0] += 1
                    elif pos[0] < len(toks) and toks[pos[0]] not in (">",):
                        pos[0] += 1
                pos[0] += 1
            elif t == "*":
                ptr += 1
                pos[0] += 1
            elif t.startswith("&"):
                pos[0] += 1
            elif t.startswith("["):
                ptr += 1
                pos[0] += 1
            elif is_ident(t) and names and t in ("long", "short", "int", "char", "double"):
                pos[0] += 1
            else:
                break
        if not names:
            return None
        return Type("::".join(names), args, ptr, const)

    return one()


def short(name):
    return name.rsplit("::", 1)[-1]


def source_files(root):
    """The sources under SOURCE_DIRS, as sorted paths relative to root."""
    found = []
    for d in SOURCE_DIRS:
        for base, _, names in os.walk(os.path.join(root, d)):
            found.extend(os.path.relpath(os.path.join(base, n), root) for n in names if n.endswith(EXTS))
    return sorted(found)


class Index:
    def __init__(self, root):
        self.root = root
        self.structs = {}          # fq -> dict(file, line, bases, members[list], ctor)
        self.by_short = collections.defaultdict(list)
        self.members = {}          # (fq, name) -> info
        self.member_names = collections.defaultdict(list)  # name -> [fq]
        self.typedefs = collections.defaultdict(list)      # short -> [(scope, typeref)]
        self.funcs = collections.defaultdict(list)         # file -> sorted [(start, end, scope, name, typeref)]
        self.locals = collections.defaultdict(list)        # (file, fq function) -> [(line, name, typeref)]
        self.returns = collections.defaultdict(list)       # (scope, name) -> typeref
        self.free_returns = collections.defaultdict(list)  # name -> typeref
        self.signatures = collections.defaultdict(list)    # name -> [signature]
        self.methods = collections.defaultdict(dict)       # fq -> name -> const?
        self.globals = collections.defaultdict(list)       # name -> typeref
        self.namespaces = collections.defaultdict(list)    # file -> [(start, end, fq)]
        self.struct_spans = collections.defaultdict(list)  # file -> [(start, end, fq)]
        self.local_struct_scopes = set()                   # functions that declare a struct
        self.usings = collections.defaultdict(dict)        # file -> short -> the name a using-declaration brings in
        self.block_ends = {}                               # (file, line, name) -> last line of a range-for's variable
        self.ns_aliases = collections.defaultdict(dict)    # file -> alias -> namespace
        self.inline_members = {}                           # (fq, name) -> fq of `struct L {...} name{};`
        self.explicit_args = collections.defaultdict(set)  # function -> first explicit template arguments used
        self.current_path = None                           # the file being scanned
        self.load()

    def load(self):
        # Debian's package installs the program as ctags-universal; "ctags" is only an alternative
        # that another ctags may hold.
        ctags = shutil.which("ctags-universal") or shutil.which("ctags")
        if ctags is None:
            sys.exit("member audit: universal-ctags is missing (scripts/setup.sh installs it)")
        cmd = [ctags, "-R", "--languages=C++", "--langmap=C++:+.h", "--kinds-C++=+lzpm",
               "--fields=+nKZtSei", "--fields-C++=+{properties}", "--extras=-q", "--output-format=json",
               "-f", "-"] + [d for d in SOURCE_DIRS if os.path.isdir(os.path.join(self.root, d))]
        out = subprocess.run(cmd, cwd=self.root, check=True, capture_output=True, text=True).stdout
        pending_members = []
        for raw in out.splitlines():
            try:
                t = json.loads(raw)
            except ValueError:
                continue
            if t.get("_type") != "tag":
                continue
            kind = t.get("kind")
            path = t["path"]
            scope = t.get("scope", "")
            name = t["name"]
            if kind in ("struct", "class", "union"):
                fq = f"{scope}::{name}" if scope else name
                self.structs.setdefault(fq, {"file": path, "line": t.get("line", 0), "bases": [],
                                             "members": [], "ctor": False, "kind": kind})
                self.structs[fq]["bases"] = [b.strip() for b in t.get("inherits", "").split(",") if b.strip()]
                self.struct_spans[path].append((t.get("line", 0), t.get("end", 0), fq))
                if t.get("scopeKind") == "function":
                    self.local_struct_scopes.add(scope)
                self.by_short[name].append(fq)
            elif kind == "member":
                pending_members.append(t)
            elif kind == "typedef":
                self.typedefs[name].append((scope, t.get("typeref", "")))
            elif kind == "function":
                self.funcs[path].append((t.get("line", 0), t.get("end", t.get("line", 0)), scope,
                                         name, t.get("typeref", ""), t.get("scopeKind", "")))
                self.note_function(t, scope, name)
            elif kind == "prototype":
                self.note_function(t, scope, name)
            elif kind in ("local", "parameter"):
                self.locals[(path, scope)].append((t.get("line", 0), name, t.get("typeref", ""), kind))
            elif kind == "variable":
                self.globals[name].append(t.get("typeref", ""))
            elif kind == "namespace":
                fq = f"{scope}::{name}" if scope else name
                self.namespaces[path].append((t.get("line", 0), t.get("end", 1 << 30), fq))
        for t in pending_members:
            scope = t.get("scope", "")
            if scope not in self.structs:
                continue
            path = t["path"]
            if not path.startswith(tuple(d + "/" for d in MEMBER_DIRS)):
                continue
            props = t.get("properties", "")
            tr = t.get("typeref", "")
            if "mutable" in props:
                self.structs[scope]["mutable"] = True
            if "static" in props or tr.startswith("meta:") or re.search(NO_VALUE_TYPES, tr):
                continue
            info = {"struct": scope, "name": t["name"], "file": path, "line": t.get("line", 0),
                    "typeref": tr, "type": parse_type(tr),
                    "reads": collections.Counter(), "writes": collections.Counter(),
                    "where_r": [], "where_w": []}
            self.members[(scope, t["name"])] = info
            self.structs[scope]["members"].append(info)
            self.member_names[t["name"]].append(scope)
        for s in self.structs.values():
            s["members"].sort(key=lambda m: (m["file"], m["line"]))
        # `f<Arg>`: the template arguments a function template is used with
        names = {f[3] for lst in self.funcs.values() for f in lst}
        self.files = source_files(self.root)
        for path in self.files:
            with open(os.path.join(self.root, path), encoding="utf-8", errors="replace") as fh:
                text = fh.read()
            for m in re.finditer(r"\b(\w+)\s*<\s*([A-Za-z_][\w:]*)\s*>\s*[(,)]", text):
                if m.group(1) in names:
                    self.explicit_args[m.group(1)].add(m.group(2))
        # `struct Layout {...} wheel_layout{};` in a struct: a member ctags leaves out
        lines = {}
        for fq, st in self.structs.items():
            outer = fq.rsplit("::", 1)[0]
            if "::" not in fq or outer not in self.structs or st.get("kind") not in ("struct", "class"):
                continue
            end = next((e for b, e, f in self.struct_spans.get(st["file"], []) if f == fq), 0)
            if not end:
                continue
            if st["file"] not in lines:
                with open(os.path.join(self.root, st["file"]), encoding="utf-8", errors="replace") as fh:
                    lines[st["file"]] = fh.read().split("\n")
            text = lines[st["file"]][end - 1] if end <= len(lines[st["file"]]) else ""
            m = re.match(r"\s*\}\s*(?:const\s+)?([A-Za-z_]\w*)\s*[{=;\[]", text)
            if m:
                self.inline_members[(outer, m.group(1))] = fq
        for f in self.funcs:
            self.funcs[f].sort()
            self.funcs[f] = (self.funcs[f], [x[0] for x in self.funcs[f]])
        for k in self.locals:
            self.locals[k].sort()

    def note_function(self, t, scope, name):
        sig = t.get("signature", "")
        self.signatures[name].append((scope, sig, t["path"], t.get("scopeKind", "")))
        tr = t.get("typeref", "")
        if scope and t.get("scopeKind") in ("struct", "class", "union"):
            self.returns[(scope, name)].append(tr)
            self.methods[scope][name] = self.methods[scope].get(name, False) or "const" not in t.get("properties", "")
            if short(scope) == name:
                if scope in self.structs:
                    self.structs[scope]["ctor"] = True
                else:
                    self.structs.setdefault(scope, {"file": t["path"], "line": 0, "bases": [], "members": [],
                                                    "ctor": True, "kind": "class"})
        else:
            self.free_returns[name].append(tr)
            if scope:
                self.returns[(scope, name)].append(tr)

    # Type names -------------------------------------------------------------------------
    def resolve_struct(self, name, scope, depth=0):
        """The fq struct a type name means, looked up from `scope` outwards; None if unknown."""
        if not name or depth > 6:
            return None
        if name in self.structs and "::" in name and name.split("::")[0] in ("torv", "kelv"):
            return name
        if "::" in name:
            head, rest = name.split("::", 1)
            alias = self.ns_aliases.get(self.current_path, {}).get(head)
            if alias:
                return self.resolve_struct(alias.lstrip(":") + "::" + rest, scope, depth + 1)
        brought = self.usings.get(self.current_path, {}).get(name) if "::" not in name else None
        if brought and brought != name:
            fq = self.resolve_struct(brought.lstrip(":"), "", depth + 1)
            if fq:
                return fq
        parts = scope.split("::") if scope else []
        # the file's own anonymous namespaces are part of the namespace that holds them
        own = [c for c in self.by_short.get(short(name), []) if "__anon" in c
               and self.structs[c]["file"] == self.current_path and c.endswith("::" + name)]
        for k in range(len(parts), -1, -1):
            cand = "::".join(parts[:k] + [name])
            for c in own:
                if "::".join(x for x in c.split("::") if not x.startswith("__anon")) == cand:
                    return c
            if cand in self.structs:
                return cand
            outer = "::".join(parts[:k])
            if outer in self.structs:
                # a type nested in a base class, named without its class
                for b in self.structs[outer]["bases"]:
                    bt = parse_type(b)
                    bfq = self.resolve_struct(bt.name, outer.rsplit("::", 1)[0] if "::" in outer else "",
                                              depth + 1) if bt else None
                    if bfq and f"{bfq}::{name}" in self.structs:
                        return f"{bfq}::{name}"
        base = short(name)
        if base == name:
            # an alias declared in an enclosing scope hides a struct of that name elsewhere
            for sc, tr in self.typedefs.get(base, []):
                if sc and (scope + "::").startswith(sc + "::") and tr.split(":", 1)[-1].strip() != name:
                    t = self.resolve_type(parse_type(tr), sc, depth + 1)
                    if t is not None and t.name in self.structs and not t.ptr and not t.args:
                        return t.name
        cands = [c for c in self.by_short.get(base, []) if c.endswith("::" + name) or c == name]
        if len(cands) > 1 and self.current_path:
            # a struct of the file itself, else none of another file's anonymous namespace
            same = [c for c in cands if self.structs[c]["file"] == self.current_path]
            seen = [c for c in cands if "__anon" not in c]
            cands = same or seen  # another file's unnamed namespace is not visible here
        if len(cands) == 1:
            return cands[0]
        if cands:
            best = max(cands, key=lambda c: len(os.path.commonprefix([c, scope])))
            return best
        near = sorted(self.typedefs.get(base, []), key=lambda x: -len(os.path.commonprefix([x[0], scope or ""])))
        for sc, tr in near:
            if tr and tr.split(":", 1)[-1].strip() != name:
                t = parse_type(tr)
                if t:
                    r = self.resolve_type(t, sc, depth + 1)
                    if r:
                        return r.name if r.name in self.structs and not r.ptr and not r.args else None
        return None

    def resolve_type(self, t, scope, depth=0):
        """Resolves typedefs of a Type's outer name; returns a Type whose name is fq when known."""
        if t is None or depth > 6:
            return None
        fq = self.resolve_struct(t.name, scope, depth)
        if fq:
            return Type(fq, t.args, t.ptr, t.ref_const, t.alts)
        if t.args:
            args = [self.resolve_type(a, scope, depth + 1) or a for a in t.args]
            t = Type(t.name, args, t.ptr, t.ref_const)
        base = short(t.name)
        for sc, tr in self.typedefs.get(base, []):
            tt = parse_type(tr)
            if tt and tt.name != t.name:
                r = self.resolve_type(tt, sc, depth + 1)
                if r:
                    return Type(r.name, r.args, r.ptr + t.ptr, r.ref_const)
        return t

    def struct_member(self, fq, name, seen=None):
        if fq is None:
            return None
        m = self.members.get((fq, name))
        if m:
            return m
        seen = seen or set()
        if fq in seen:
            return None
        seen.add(fq)
        s = self.structs.get(fq)
        if not s:
            return None
        for b in s["bases"]:
            bt = parse_type(b)
            bfq = self.resolve_struct(bt.name, fq.rsplit("::", 1)[0]) if bt else None
            r = self.struct_member(bfq, name, seen)
            if r:
                return r
        return None

    def has_member_name(self, fq, name):
        return self.struct_member(fq, name) is not None


def elem_type(t):
    """The element a subscript or iteration gives."""
    if t is None:
        return None
    if t.ptr:
        return Type(t.name, t.args, t.ptr - 1)
    b = short(t.name)
    if b in WRAPPERS_ELEM and t.args:
        return t.args[0]
    if b in WRAPPERS_MAP and len(t.args) > 1:
        return t.args[1]
    if b in WRAPPERS_DEREF and t.args:
        return elem_type(t.args[0])
    return None


def deref_type(t):
    if t is None:
        return None
    if t.ptr:
        return Type(t.name, t.args, t.ptr - 1)
    b = short(t.name)
    if b in WRAPPERS_DEREF and t.args:
        return t.args[0]
    return None


class Scanner:
    def __init__(self, index):
        self.ix = index
        self.offset_macros = {}  # macro -> (struct name, param index)
        self.duck_cache = {}     # (file, function, parameter) -> the struct its uses fit
        self.tparams_cache = {}  # (file, function) -> its template parameter names
        self.cur_array = False   # the member being classified is a C array
        self.decls = {}          # (file, line, name) -> the struct whose member is declared there
        self.bindings = {}       # (file, line, name) -> (element, last token of the bound expression, range-for)
        self.visits = collections.defaultdict(list)  # file -> [(member, resolved)] of its field visitors
        self.loads = []          # (visitor function, section struct, where) of live loads
        self.brace_macros = {}   # macro -> (struct name, element count)
        self.files = index.files

    # Context of a token ---------------------------------------------------------------------
    def funcs_at(self, path, line):
        """The functions (lambdas too) whose body holds the line, innermost first."""
        entry = self.ix.funcs.get(path)
        if not entry:
            return []
        funcs, starts = entry
        k = bisect.bisect_right(starts, line)
        found = [f for f in funcs[:k] if f[0] <= line <= f[1]]
        found.sort(key=lambda f: (f[0], -f[1]), reverse=True)
        return found

    def func_class(self, chain):
        for f in chain:
            start, end, scope, name, tr, sk = f
            if sk in ("struct", "class", "union") and scope in self.ix.structs:
                return scope, f
            if sk != "function" and not name.startswith("__anon"):
                return None, f
        return None, (chain[-1] if chain else None)

    def visitor_chain(self, path, chain, T, line_index):
        """Whether a function around the line takes a callable of a template type by reference
        and calls it: a field visitor, whose arguments are both read and written."""
        return any(self.visitor_func(path, f, T, line_index) for f in chain)

    def visitor_func(self, path, f, T, line_index):
        """Whether the function f calls a parameter of a template type taken by reference;
        kept for each function of the file being scanned."""
        got = self.visitor_funcs.get(f)
        if got is None:
            got = False
            for ln, nm, tr, kind in self.ix.locals.get((path, self.func_fq(f)), []):
                if kind == "parameter" and re.fullmatch(r"typename:[A-Z]\w{0,2} *&{1,2}", tr):
                    k = line_index.get(f[0])
                    while k is not None and k < T.n and T.line[k] <= f[1]:
                        if T.val[k] == nm and T.v(k + 1) == "(":
                            got = True
                            break
                        k += 1
                    if got:
                        break
            self.visitor_funcs[f] = got
        return got

    def func_fq(self, f):
        return f"{f[2]}::{f[3]}" if f[2] else f[3]

    def local_type(self, path, chain, name, line):
        for f in chain:
            lst = self.ix.locals.get((path, self.func_fq(f)))
            if not lst:
                continue
            found = None
            for ln, nm, tr, kind in lst:
                if nm == name and ln <= line:
                    if kind == "range-for" and self.ix.block_ends.get((path, ln, nm), line) < line:
                        continue
                    found = (ln, tr, kind)
            if found:
                return found, True
        return None, False

    # Backward type inference ------------------------------------------------------------------
    def type_before(self, T, i, ctx, depth=0):
        """Type of the postfix expression that ends at token i; None when unknown."""
        if depth > 12 or i < 0:
            return None
        v = T.val[i]
        if is_ident(v):
            p = T.v(i - 1)
            if p in (".", "->"):
                return self.member_type(self.receiver_type(T, i - 1, ctx, depth + 1), v, ctx)
            if p == "::":
                q = T.v(i - 2)
                fq = self.ix.resolve_struct(q, ctx["scope"]) if is_ident(q) else None
                if fq:
                    m = self.ix.struct_member(fq, v)
                    if m:
                        return self.ix.resolve_type(m["type"], fq)
                return self.global_type(v, ctx)
            if v == "this":
                c = ctx["class"]
                return Type(c, (), 1) if c else None
            return self.name_type(T, i, v, ctx, depth)
        if v == "]":
            j = T.match[i]
            if j <= 0:
                return None
            return elem_type(self.type_before(T, j - 1, ctx, depth + 1))
        if v == ")":
            j = T.match[i]
            if j <= 0:
                return None
            prev = T.v(j - 1)
            if prev in ITERATOR_CALLS and T.v(j + 1) != ")":
                e = j + 1
                while e < i and T.val[e] != ",":
                    if T.val[e] in "([{" and T.match[e] > 0:
                        e = T.match[e]
                    e += 1
                return self.type_before(T, e - 1, ctx, depth + 1)
            if is_ident(prev) and prev in self.lambda_rets and T.v(j - 2) not in (".", "->", "::"):
                found, ok = self.local_type(ctx["path"], ctx["chain"], prev, T.line[j])
                if ok and "auto" in found[1]:
                    return self.ix.resolve_type(parse_type(self.lambda_rets[prev]), ctx["scope"])
            if is_ident(prev) and prev not in ("if", "while", "for", "switch", "return", "sizeof"):
                pp = T.v(j - 2)
                if pp in (".", "->"):
                    return self.method_type(self.receiver_type(T, j - 2, ctx, depth + 1), prev, ctx)
                if pp == "::" and is_ident(T.v(j - 3)):
                    fq = self.ix.resolve_struct(T.v(j - 3), ctx["scope"])
                    if fq:
                        return self.method_type(Type(fq), prev, ctx)
                if prev in ctx["class_methods"]:
                    return self.method_type(Type(ctx["class"]), prev, ctx)
                fq = self.ix.resolve_struct(prev, ctx["scope"])
                if fq:
                    return Type(fq)
                rets = {r for r in self.ix.free_returns.get(prev, []) if r}
                own = {f[4] for f in self.ix.funcs.get(ctx["path"], ((), ()))[0] if f[3] == prev and f[4] and f[5] not in ("class", "struct", "union")}
                if len(own) == 1:
                    rets = own  # the file's own function of that name
                if len(rets) == 1:
                    return self.ix.resolve_type(parse_type(rets.pop()), ctx["scope"])
                return None
            if prev == ">":
                # static_cast<T>(x) and friends
                k = T.open_angle(j - 1)
                if k > 0 and T.val[k - 1] in ("static_cast", "reinterpret_cast", "const_cast", "dynamic_cast", "bit_cast"):
                    t = parse_type(" ".join(T.val[k + 1:j - 1]))
                    return self.ix.resolve_type(t, ctx["scope"])
                if k > 0 and T.val[k - 1] in ("make_shared", "make_unique"):
                    t = self.ix.resolve_type(parse_type(" ".join(T.val[k + 1:j - 1])), ctx["scope"])
                    return Type("std::" + T.val[k - 1][5:] + "_ptr", [t]) if t is not None else None
                return None
            inner = self.type_before(T, i - 1, ctx, depth + 1)
            s = self.expr_start(T, i - 1)
            if s == j + 1 + 1 and T.v(j + 1) == "*":
                return deref_type(inner)
            return inner
        return None

    def receiver_type(self, T, k, ctx, depth=0):
        """Type of the object that the `.` or `->` at token k reaches; None when unknown."""
        rt = self.type_before(T, k - 1, ctx, depth)
        return deref_type(rt) if T.v(k) == "->" else rt

    def name_type(self, T, i, v, ctx, depth):
        found, ok = self.local_type(ctx["path"], ctx["chain"], v, T.line[i])
        if ok:
            ln, tr, kind = found
            if kind == "binding":
                return self.binding_type(T, ctx, (ctx["path"], ln, v), depth)
            t = parse_type(tr)
            if t and t.name == "auto":
                return self.auto_type(T, ln, v, ctx, depth, t.ptr)
            templ, inst = self.instantiated(T, ctx, t) if t is not None else (False, [])
            if inst:
                return Type(inst[0], (), t.ptr, False, inst[1:])
            if not templ and t is not None and t.args:
                # `std::vector<typename M::Body>&`: the arguments' instantiations
                args = []
                for a in t.args:
                    at, ai = self.instantiated(T, ctx, a)
                    args.append(Type(ai[0], (), a.ptr, False, ai[1:]) if ai else Type("", (), a.ptr) if at else a)
                if any(x is not y for x, y in zip(args, t.args)):
                    t = Type(t.name, args, t.ptr, t.ref_const)
            r = None if templ else self.ix.resolve_type(t, ctx["scope"])
            if t is not None and (r is None or r.name not in self.ix.structs) and kind == "parameter":
                d = self.duck_type(T, ctx, v, t)
                if d:
                    return Type(d, (), t.ptr)
                d = self.deduced(T, ctx, v, t) if templ else None
                if d:
                    return Type(d[0], (), t.ptr, False, d[1:])
            return r
        c = ctx["class"]
        if c:
            m = self.ix.struct_member(c, v)
            if m:
                return self.ix.resolve_type(m["type"], m["struct"])
        return self.global_type(v, ctx)

    def binding_type(self, T, ctx, key, depth):
        b = self.bindings.get(key)
        if b is None:
            return None
        i, end, ranged = b
        whole = self.type_before(T, end, ctx, depth + 1)
        if whole is None or whole.ptr:
            return None
        if ranged:
            if short(whole.name) in WRAPPERS_MAP and len(whole.args) > 1:
                return self.ix.resolve_type(whole.args[i], ctx["scope"]) if i < 2 else None
            whole = elem_type(whole)
            if whole is None:
                return None
        if short(whole.name) in ("pair", "tuple", "array"):
            a = whole.args[i] if short(whole.name) != "array" else (whole.args[0] if whole.args else None)
            return self.ix.resolve_type(a, ctx["scope"]) if a is not None and i < len(whole.args) or short(whole.name) == "array" else None
        st = self.ix.structs.get(whole.name)
        if st and i < len(st["members"]):
            m = st["members"][i]
            return self.ix.resolve_type(m["type"], m["struct"])
        return None

    def template_params(self, T, ctx, f):
        """The template parameter names of function f, from the `template <...>` before it."""
        start = ctx["line_index"].get(f[0])
        if start is None:
            return []
        q = start
        while q > max(0, start - 80) and T.val[q] != "template":
            q -= 1
        if T.val[q] != "template" or T.v(q + 1) != "<":
            return []
        out = []
        r = q + 2
        depth = 1
        while r < start + 5 and depth > 0:
            x = T.val[r]
            depth += {"<": 1, ">": -1}.get(x, 0)
            if depth == 1 and is_ident(x) and T.v(r + 1) in (",", ">", "=") and is_ident(T.v(r - 1)) or (depth == 0 and is_ident(T.v(r - 1)) and is_ident(T.v(r - 2))):
                out.append(x if depth == 1 else T.v(r - 1))
            r += 1
        return out

    def instantiated(self, T, ctx, t):
        """The structs a type `M` or `M::X` stands for when M is the first template parameter
        of an enclosing function that is used only with explicit arguments (`f<Form>`)."""
        head = t.name.split("::")[0]
        for f in ctx["chain"]:
            key = (ctx["path"], f[0], f[3])
            params = self.tparams_cache.get(key)
            if params is None:
                params = self.tparams_cache[key] = self.template_params(T, ctx, f)
            if head not in params:
                continue
            if params[0] != head:
                return True, []
            out = []
            for a in sorted(self.ix.explicit_args.get(f[3], ())):
                fq = self.ix.resolve_struct(a, ctx["scope"])
                if not fq:
                    continue
                if "::" in t.name:
                    inner = t.name.split("::", 1)[1]
                    nested = f"{fq}::{inner}"
                    if nested not in self.ix.structs:
                        alias = [tr for sc, tr in self.ix.typedefs.get(inner, []) if sc == fq]
                        r = self.ix.resolve_type(parse_type(alias[0]), fq) if len(alias) == 1 else None
                        nested = r.name if r is not None and not r.ptr else None
                    fq = nested
                if fq and fq in self.ix.structs and fq not in out:
                    out.append(fq)
            return True, out
        return False, []

    def deduced(self, T, ctx, v, t):
        """The structs a template parameter's reference parameter is handed at the calls of its
        function in the same file (`copy_listed(*this, s)`), when every call's argument is known."""
        f = next((g for g in ctx["chain"] for ln, nm, _, kind in self.ix.locals.get((ctx["path"], self.func_fq(g)), [])
                  if nm == v and kind == "parameter"), None)
        if f is None:
            return None
        key = ("deduced", ctx["path"], f[0], f[3], v)
        if key in self.duck_cache:
            return self.duck_cache[key]
        self.duck_cache[key] = None
        sig = next((sg for sc, sg, sp, _ in self.ix.signatures.get(f[3], []) if sp == ctx["path"] and sc == f[2]), None)
        if sig is None:
            return None
        names_ = [re.findall(r"\w+", x.split("=")[0])[-1:] for x in split_params(sig)]
        if [v] not in names_:
            return None
        argi = names_.index([v])
        out = []
        for k in range(T.n - 1):
            if T.val[k] != f[3] or T.val[k + 1] != "(" or T.v(k - 1) in (".", "->") or f[0] <= T.line[k] <= f[1]:
                continue
            if T.v(k - 1) in ("void", "auto") or is_ident(T.v(k - 1)) and T.v(k - 1) not in ("return",):
                continue  # a declaration
            close = T.match[k + 1]
            args, a = [], k + 2
            while 0 < a < close:
                e = a
                while e < close and T.val[e] != ",":
                    if T.val[e] in "([{" and T.match[e] > 0:
                        e = T.match[e]
                    e += 1
                args.append((a, e - 1))
                a = e + 1
            if argi >= len(args):
                return None
            c = self.ctx_at(args[argi][1])
            at = self.type_before(T, args[argi][1], c)
            if T.val[args[argi][0]] == "*":
                at = deref_type(at) if at is not None and at.ptr else (Type(c["class"]) if T.v(args[argi][0] + 1) == "this" else None)
            if at is None or at.ptr or at.name not in self.ix.structs:
                return None
            if at.name not in out:
                out.append(at.name)
        self.duck_cache[key] = out or None
        return out or None

    def duck_type(self, T, ctx, v, t):
        """A parameter typed by a template parameter of its function: the one struct that has
        every member the function uses through it, else None."""
        f = next((g for g in ctx["chain"] for ln, nm, _, kind in self.ix.locals.get((ctx["path"], self.func_fq(g)), [])
                  if nm == v and kind == "parameter"), None)
        if f is None or "::" in t.name:
            return None
        key = (ctx["path"], f[0], f[3], v)
        if key in self.duck_cache:
            return self.duck_cache[key]
        self.duck_cache[key] = None
        start = ctx["line_index"].get(f[0])
        if start is None:
            return None
        head = T.val[max(0, start - 60):start + 1]
        if not any(head[q] in ("class", "typename") and head[q + 1] == t.name and "template" in head[:q]
                   for q in range(len(head) - 1)):
            return None
        used = set()
        k = start
        while k < T.n - 2 and T.line[k] <= f[1]:
            if T.val[k] == v and T.val[k + 1] in (".", "->") and is_ident(T.val[k + 2]) and T.v(k - 1) not in (".", "->", "::"):
                used.add(T.val[k + 2])
            k += 1
        if not used:
            return None
        first = min(used, key=lambda n: len(self.ix.member_names.get(n, [])))
        cands = [c for c in set(self.ix.member_names.get(first, [])) if all(self.ix.has_member_name(c, n) for n in used)]
        res = cands[0] if len(cands) == 1 else None
        self.duck_cache[key] = res
        return res

    def global_type(self, v, ctx):
        g = {x for x in self.ix.globals.get(v, []) if x}
        if len(g) == 1:
            return self.ix.resolve_type(parse_type(g.pop()), ctx["scope"])
        return None

    def auto_type(self, T, ln, name, ctx, depth, ptr):
        """The type an `auto` local gets from its initialiser or range."""
        key = (ln, name)
        cache = ctx.setdefault("auto_cache", {})
        if key in cache:
            return cache[key]
        cache[key] = None
        k = ctx["line_index"].get(ln)
        res = None
        if k is not None:
            while k < T.n and T.line[k] <= ln + 2:
                if T.val[k] == name and T.v(k + 1) in ("=", ":", "{", "(") and T.v(k - 1) in ("auto", "&", "*", "&&", "const"):
                    op = T.val[k + 1]
                    end = k + 2
                    lim = min(T.n, k + 400)
                    while end < lim:
                        x = T.val[end]
                        if x in "([{":
                            end = T.match[end] + 1 if T.match[end] > 0 else end + 1
                            continue
                        if x in (";", ")", "}", ",") and not (op == "=" and x == ","):
                            break
                        if op == "=" and x == ",":
                            break
                        end += 1
                    if op in ("{", "("):
                        end = T.match[k + 1]
                        res = self.type_before(T, end - 1, ctx, depth + 1) if end > 0 else None
                    else:
                        res = self.type_before(T, end - 1, ctx, depth + 1)
                        if op == ":":
                            res = elem_type(res)
                    if res is not None and ptr and op == "=":
                        pass
                    break
                k += 1
        cache[key] = res
        return res

    def member_type(self, rt, name, ctx):
        if rt is None:
            return None
        if rt.ptr:
            return None
        m = self.ix.struct_member(rt.name, name)
        if m:
            return self.ix.resolve_type(m["type"], m["struct"])
        inline = self.ix.inline_members.get((rt.name, name))
        return Type(inline) if inline else None

    def method_type(self, rt, name, ctx):
        if rt is None:
            return None
        if rt.ptr:
            return None
        if name in ELEMENT_METHODS:
            return elem_type(rt) if short(rt.name) not in ("optional",) else (rt.args[0] if rt.args else None)
        if name in DEREF_METHODS:
            d = deref_type(rt)
            if d is None:
                return None
            # `lock()` gives a shared pointer, `get()` a plain one
            return Type("std::shared_ptr", [d]) if name == "lock" else Type(d.name, d.args, d.ptr + 1)
        if name in ("begin", "end", "rbegin", "rend", "cbegin", "cend"):
            e = elem_type(rt)
            return Type(e.name, e.args, e.ptr + 1) if e is not None else None
        rets = {r for r in self.ix.returns.get((rt.name, name), []) if r}
        types = {(t.name, t.ptr) for t in (parse_type(r) for r in rets) if t is not None}
        if len(rets) == 1 or (rets and len(types) == 1):
            # a const and a non-const overload return the same type
            return self.ix.resolve_type(parse_type(sorted(rets)[0]), rt.name)
        return None

    def expr_start(self, T, i):
        """The first token of the postfix expression that ends at token i."""
        k = i
        while k >= 0:
            v = T.val[k]
            if v in (")", "]") and T.match[k] >= 0:
                j = T.match[k]
                if v == ")" and not (is_ident(T.v(j - 1)) or T.v(j - 1) in (")", "]", ">")):
                    k = j
                    break
                k = j - 1
                continue
            if v == ">" and T.v(k + 1) == "(":
                # a cast's template arguments
                k = T.open_angle(k) - 1
                continue
            if is_ident(v):
                p = T.v(k - 1)
                if p in (".", "->", "::"):
                    k -= 2
                    continue
                break
            k += 1
            break
        return max(k, 0)

    # Forward classification -------------------------------------------------------------------
    def classify(self, T, m, ctx, owner):
        """Read/write kinds of the member token at m. Returns (reads, writes) lists of kinds."""
        reads, writes = [], []
        if m in self.ref_tokens:
            return ["reference"], ["non-const reference"]
        j = m + 1
        sub = False
        cur = owner
        data = False  # the member's `.data()` is handed on
        if T.v(j) == "(" and cur is not None and not cur.ptr and (
                short(cur.name) in STATEFUL_CALLS or self.ix.methods.get(cur.name, {}).get("operator ()")):
            return ["call"], ["non-const call"]
        while j < T.n:
            v = T.val[j]
            if v == "[" and T.match[j] > 0:
                j = T.match[j] + 1
                sub = True
                cur = elem_type(cur)
                data = False
                continue
            if v in (".", "->") and is_ident(T.v(j + 1)):
                name = T.val[j + 1]
                if v == "->":
                    cur = deref_type(cur)
                if T.v(j + 2) == "(":
                    close = T.match[j + 2]
                    if name in MUTATORS:
                        return reads, ["mutating call"]
                    st = self.ix.structs.get(cur.name) if cur is not None and not cur.ptr else None
                    if st and st.get("mutable") and name in self.ix.methods.get(cur.name, {}):
                        return ["call"], ["memo fill"]
                    if name in ("begin", "end", "data", "rbegin", "cbegin", "cend", "rend"):
                        j = close + 1
                        sub = True
                        data = name == "data"
                        cur = None
                        continue
                    if name in ELEMENT_METHODS or name in DEREF_METHODS:
                        j = close + 1
                        sub = True
                        cur = self.method_type(cur, name, ctx)
                        continue
                    mt = None
                    if cur is not None:
                        mt = self.ix.methods.get(cur.name, {}).get(name)
                    if mt:
                        return ["call"], ["non-const call"]
                    return ["read"], []
                sub = True
                cur = self.member_type(cur, name, ctx)
                j += 2
                continue
            break
        nxt = T.v(j)
        start = self.expr_start(T, m)
        before = T.v(start - 1)
        if nxt in (":", ")") and before in ("?", ":", "("):
            q = j
            while q < T.n and T.val[q] not in (";", "{", "}"):
                if T.val[q] == ")" and T.match[q] >= 0 and T.match[q] < start:
                    if T.v(q + 1) == "=" and T.v(q + 2) != "=" and "?" in T.val[T.match[q]:q]:
                        return [], ["assignment"]
                    break
                q += 1
        if nxt in ASSIGN and not (nxt == "=" and T.v(j + 1) == "="):
            if nxt == "=":
                return [], ["sub-member assignment" if sub else "assignment"]
            return ["compound"], ["compound assignment"]
        if nxt in ("++", "--") or before in ("++", "--"):
            return ["increment"], ["increment"]
        # address-of or argument passing
        amp = before == "&" and T.v(start - 2) in ("(", ",", "=", "return", "{")
        arg_start = start - 1 if amp else start
        if T.v(arg_start - 1) in ("(", ",") and nxt in (")", ","):
            call = self.enclosing_call(T, arg_start - 1)
            if call and ctx["visitor"] and call[0] not in IGNORE_CALLS:
                return ["offset table"], ["offset table"]
            if call:
                fname, argi, nargs, fi = call
                if fname in IGNORE_CALLS:
                    return [], []
                close = T.match[fi + 1] if T.v(fi + 1) == "(" else -1
                if fname == "tie" and close > 0 and T.v(close + 1) == "=" and T.v(close + 2) != "=":
                    return [], ["assignment"]
                dests = COPY_DEST.get(fname)
                if dests and any((d if d >= 0 else nargs + d) == argi for d in dests):
                    if not (fname == "move" and nargs < 3):
                        return [], ["copy into"]
                decays = self.cur_array and j == m + 1  # a C array handed on whole is a pointer
                sigs = self.sigs_for(T, fi, fname, ctx)
                if self.out_param(sigs, argi, nargs, amp or data) or (decays and self.out_param(sigs, argi, nargs, True)):
                    return ["argument"], ["out-argument"]
        if amp:
            return ["address"], ["address taken"]
        if before == "=" and self.binds_ref(T, start - 2):
            return ["reference"], ["non-const reference"]
        if before == "=" and self.cur_array and j == m + 1 and nxt in (";", ",") and self.binds_ref(T, start - 2, "*"):
            return ["reference"], ["non-const pointer"]
        if before in ("?", ":") and nxt in (":", ";"):
            # `T& r = c ? a.m : b.m;`
            q = start - 2
            while q >= 0 and T.val[q] not in (";", "{", "}", "="):
                if T.val[q] in (")", "]") and T.match[q] >= 0:
                    q = T.match[q]
                q -= 1
            if q >= 0 and T.val[q] == "=" and self.binds_ref(T, q - 1):
                return ["reference"], ["non-const reference"]
        if before in ("?", ":") and nxt in (":", ")", ","):
            w = self.conditional_use(T, start, j, ctx, owner)
            if w:
                return w
        if before == ":" and T.v(start - 2) and self.range_for_ref(T, start - 1):
            return ["reference"], ["non-const reference"]
        if before == "return" and ctx["func"] is not None:
            tr = ctx["func"][4]
            if "&" in tr and "const" not in tr and "&&" not in tr:
                return ["reference"], ["returned by reference"]
        if before == ">>" and nxt in (";", ">>"):
            return [], ["stream extraction"]
        return ["read"], []

    def conditional_use(self, T, start, j, ctx, owner):
        """Writes through a conditional whose branch is the member: `(c ? a : b).push_back(x)`,
        `(c ? a : b)[i] = x`, `f(c ? a : b)` with a non-const reference parameter."""
        q = start - 1
        seen = False
        while q >= 0:
            v = T.val[q]
            if v in (")", "]") and T.match[q] >= 0:
                q = T.match[q] - 1
                continue
            if v == "?":
                seen = True
            if v in ("(", ",", ";", "{", "}", "=", "return"):
                break
            q -= 1
        e = j
        while e < T.n:
            v = T.val[e]
            if v in "([{" and T.match[e] > 0:
                e = T.match[e] + 1
                continue
            if v in (")", ",", ";", "}", "]"):
                break
            if v == "?":
                seen = True
            e += 1
        if not seen or q < 0 or e >= T.n:
            return None
        if T.val[q] == "(" and T.val[e] == ")" and T.match[e] == q and not is_ident(T.v(q - 1)):
            a = e + 1
            if T.v(a) == "[" and T.match[a] > 0:
                a = T.match[a] + 1
                nx = T.v(a)
                if nx in ASSIGN and not (nx == "=" and T.v(a + 1) == "="):
                    return [], ["sub-member assignment"]
                if nx in (";", ",", ")") and T.v(q - 1) == "=" and self.binds_ref(T, q - 2):
                    return ["reference"], ["non-const reference"]
                return None
            if T.v(a) in (".", "->") and is_ident(T.v(a + 1)) and T.v(a + 2) == "(":
                name = T.val[a + 1]
                if name in MUTATORS or (owner is not None and self.ix.methods.get(owner.name, {}).get(name)):
                    return [], ["mutating call"]
            return None
        if T.val[q] in ("(", ",") and T.val[e] in (")", ","):
            call = self.enclosing_call(T, q)
            if call and call[0] not in IGNORE_CALLS:
                fname, argi, nargs, fi = call
                if self.out_param(self.sigs_for(T, fi, fname, ctx), argi, nargs, False):
                    return ["argument"], ["out-argument"]
        return None

    def binds_ref(self, T, k, sigil="&"):
        # `auto& x = ...` / `T& x = ...` (or `T* x = ...` with sigil "*") without const
        if not is_ident(T.v(k)):
            return False
        if T.v(k - 1) != sigil:
            return False
        q = k - 2
        while q >= 0 and T.val[q] not in (";", "{", "}", "(", ","):
            if T.val[q] == "const":
                return False
            q -= 1
        return True

    def range_for_ref(self, T, colon):
        k = colon - 1
        if not is_ident(T.v(k)) or T.v(k - 1) != "&":
            return False
        q = k - 2
        while q >= 0 and T.val[q] != "(":
            if T.val[q] == "const":
                return False
            q -= 1
        return T.v(q - 1) == "for"

    def enclosing_call(self, T, k):
        """(function name, argument index, argument count) for the argument list token k sits
        in ('(' or ','), or None."""
        argi = 0
        q = k
        while q >= 0:
            v = T.val[q]
            if v == "(":
                break
            if v == ",":
                argi += 1
            if v in (")", "]", "}") and T.match[q] >= 0:
                q = T.match[q]
            elif v in ("{", ";", "["):
                return None
            q -= 1
        if q <= 0:
            return None
        fi = q - 1
        fname = T.v(q - 1)
        if fname == ">":
            r = T.open_angle(q - 1)
            fi = r - 1
            fname = T.v(r - 1)
        if not is_ident(fname):
            return None
        close = T.match[q]
        nargs = 1
        r = q + 1
        while 0 < r < close:
            if T.val[r] in "([{" and T.match[r] > 0:
                r = T.match[r]
            elif T.val[r] == ",":
                nargs += 1
            r += 1
        return fname, argi, nargs, fi

    def sigs_for(self, T, fi, fname, ctx):
        """The parameter lists a call of `fname` at token fi may mean: those of the receiver's
        class for a member call, of the named scope for a qualified one, else those visible
        from the calling file and scope."""
        sigs = self.ix.signatures.get(fname, [])
        lam = self.lambda_sigs.get(fname, [])
        if lam:
            return list(lam)
        p = T.v(fi - 1)
        if p in (".", "->"):
            rt = self.receiver_type(T, fi - 1, ctx)
            if rt is not None and not rt.ptr and rt.name in self.ix.structs:
                own = [x for x in sigs if x[0] == rt.name]
                if own:
                    return [x[1] for x in own]
            return [x[1] for x in sigs if x[3] in ("struct", "class", "union")]
        if p == "::" and is_ident(T.v(fi - 2)):
            q = T.v(fi - 2)
            own = [x for x in sigs if x[0] == q or x[0].endswith("::" + q)]
            if own:
                return [x[1] for x in own]
            return []
        if (is_ident(p) or p in ("}", ">")) and p not in DECL_STOP:
            # `Guard guard(arg)`: a local's constructor
            found, ok = self.local_type(ctx["path"], ctx["chain"], fname, T.line[fi])
            if ok:
                t = self.ix.resolve_type(parse_type(found[1]), ctx["scope"])
                if t is not None and not t.ptr and t.name in self.ix.structs:
                    return [x[1] for x in self.ix.signatures.get(short(t.name), []) if x[0] == t.name]
        scope = ctx["scope"] or ""
        own = [x for x in sigs if x[2] == ctx["path"] or (scope + "::").startswith(x[0] + "::")]
        if not own:
            own = [x for x in sigs if "__anon" not in x[0] and x[3] not in ("struct", "class", "union")]
        return [x[1] for x in own]

    def out_param(self, sigs, argi, nargs, amp):
        for sig in sigs:
            params = split_params(sig)
            if argi >= len(params) or nargs > len(params):
                continue
            p = re.sub(r"<[^<>]*>", "<>", params[argi])
            p = re.sub(r"<[^<>]*>", "<>", p)
            if amp:
                if "*" in p and not re.search(r"\bconst\b[^*]*\*", p):
                    return True
            else:
                if re.search(r"(?<!&)&(?!&)", p) and not re.search(r"\bconst\b", p.split("&")[0]):
                    return True
        return False

    # Brace initialisation ---------------------------------------------------------------------
    def brace_type(self, T, b, ctx):
        """The struct a brace at token b initialises, or None."""
        p = T.v(b - 1)
        if p == "=":
            lhs = b - 2
            decl = self.decl_type(T, lhs, ctx)
            if decl is not None:
                return decl
            if is_ident(T.v(lhs)) or T.v(lhs) in ("]", ")"):
                t = self.type_before(T, lhs, ctx)
                st = self.expr_start(T, lhs)
                if T.v(st - 1) == "*" and T.v(st - 2) in (";", "{", "}", "(", ",", ""):
                    t = deref_type(t)  # `*p = {...}`
                return t
            return None
        if p == "return" and ctx["func"] is not None:
            return self.ix.resolve_type(parse_type(ctx["func"][4]), ctx["scope"])
        if is_ident(p):
            if T.v(b - 2) in (".", "->", "struct", "class", "union", "enum", ":", "public", "private",
                              "protected", "virtual", "namespace") or p in ("final", "const", "noexcept", "override", "mutable", "try", "else", "do"):
                return None
            decl = self.decl_type(T, b - 1, ctx)
            if decl is not None:
                return decl
            q = b - 1
            while T.v(q - 1) == "::" and is_ident(T.v(q - 2)):
                q -= 2
            fq = self.ix.resolve_struct("".join(T.val[q:b]), ctx["scope"])  # `ns::Type{...}` by its whole name
            if fq:
                return Type(fq)
            q = T.v(b - 2)
            if is_ident(q) or q == ">":
                found, ok = self.local_type(ctx["path"], ctx["chain"], p, T.line[b])
                if ok:
                    return self.ix.resolve_type(parse_type(found[1]), ctx["scope"])
                g = self.global_type(p, ctx)
                if g is not None:
                    return g
                if is_ident(q):
                    fq = self.ix.resolve_struct(q, ctx["scope"])
                    if fq:
                        return Type(fq)
        if p == ">":
            # Type<args>{...}
            r = T.open_angle(b - 1)
            return self.ix.resolve_type(parse_type(" ".join(T.val[r - 1:b])), ctx["scope"])
        if p in ("(", ","):
            call = self.enclosing_call(T, b - 1)
            if call:
                types = set()
                for sig in self.sigs_for(T, call[3], call[0], ctx):
                    params = split_params(sig)
                    if call[1] < len(params) and len(params) >= call[2]:
                        pt = parse_type(re.sub(r"\s+\w+$", "", params[call[1]].split("=")[0].strip()))
                        rt = self.ix.resolve_type(pt, ctx["scope"])
                        if rt is not None and not rt.ptr and rt.name in self.ix.structs:
                            types.add((rt.name, ()))
                        elif rt is not None and not rt.ptr and short(rt.name) in ("initializer_list", "vector", "array") and rt.args:
                            types.add((rt.name, rt.args))  # a list of records
                if len(types) == 1:
                    name, targs = types.pop()
                    return Type(name, targs)
        if p == "(":
            call = T.v(b - 2)
            if call in ("push_back", "emplace_back", "insert", "push", "emplace") and T.v(b - 3) in (".", "->"):
                return elem_type(self.receiver_type(T, b - 3, ctx))
        return None

    def decl_type(self, T, k, ctx):
        """The declared type when token k ends a declarator (`Type name`, `Type name[N]`), else
        None: `const T x{...}`, `static constexpr T kRows[] = {...}`, `Guard g{...}`."""
        ptr = 0
        if T.v(k) == "]" and T.match[k] > 0:
            ptr = 1
            k = T.match[k] - 1
            while T.v(k) == "]" and T.match[k] > 0:
                k = T.match[k] - 1
        if not is_ident(T.v(k)) or T.v(k - 1) in (".", "->", "::"):
            return None
        q = k - 1
        toks = []
        while q >= 0:
            v = T.val[q]
            if v == ">" :
                r = T.open_angle(q)
                if r < 0:
                    return None
                toks[:0] = T.val[r:q + 1]
                q = r - 1
                continue
            if is_ident(v) or v in ("::", "*", "&", "&&"):
                toks.insert(0, v)
                q -= 1
                continue
            break
        if T.v(q) == "}" and T.match[q] > 1 and all(x in CV_WORDS for x in toks):
            toks = []
        if not toks and T.v(q) == "}" and T.match[q] > 1:
            # `struct Guard {...} guard{...}`
            o = T.match[q]
            if T.v(o - 1) in ("struct", "class", "union"):
                # an unnamed struct: the one ctags lists at that line
                line = T.line[o - 1]
                found = [x[2] for x in self.ix.struct_spans.get(ctx["path"], []) if x[0] == line]
                return Type(found[0], (), ptr) if len(found) == 1 else None
            if T.v(o - 2) in ("struct", "class") and is_ident(T.v(o - 1)):
                toks = [T.val[o - 1]]
            elif T.v(o - 2) == ":" or T.v(o - 3) == ":":
                r = o - 1
                while r > 0 and T.val[r] not in ("struct", "class", ";", "{", "}"):
                    r -= 1
                if T.v(r) in ("struct", "class") and is_ident(T.v(r + 1)):
                    toks = [T.val[r + 1]]
            if not toks:
                return None
        elif T.v(q) not in (";", "{", "}", "(", ",", ":", ")", ""):
            return None
        words = [x for x in toks if x not in CV_WORDS and x not in ("*", "&", "&&")]
        if not words or words[0] in DECL_STOP or not any(is_ident(x) for x in words):
            return None
        if T.v(q) == "(" and is_ident(T.v(q - 1)) and T.v(q - 1) not in ("for", "if", "while", "switch"):
            return None  # a parameter's default argument
        if "auto" in words:
            if ptr:
                return None
            t = self.name_type(T, k, T.val[k], ctx, 0)
            return t
        t = parse_type(" ".join(toks))
        if t is None:
            return None
        t = self.ix.resolve_type(t, ctx["scope"])
        if t is None or (not t.ptr and t.name not in self.ix.structs and short(t.name) not in WRAPPERS_ELEM):
            return None
        if "&" in toks or "&&" in toks:
            ptr = 0
        return Type(t.name, t.args, t.ptr + ptr, t.ref_const)

    def brace_elements(self, T, b):
        """Top-level element start tokens of the brace at b."""
        close = T.match[b]
        if close < 0:
            return []
        elems = []
        k = b + 1
        if k < close:
            elems.append(k)
        while k < close:
            v = T.val[k]
            if v in "([{" and T.match[k] > 0:
                k = T.match[k] + 1
                continue
            if v == "<" and False:
                pass
            if v == ",":
                if k + 1 < close:
                    elems.append(k + 1)
            k += 1
        return elems

    def init_brace(self, T, b, t, ctx, record, depth=0):
        if t is None or depth > 6:
            return
        if t.ptr == 1 and t.name in self.ix.structs:
            et = Type(t.name)
            for e in self.brace_elements(T, b):
                if T.val[e] == "{":
                    self.init_brace(T, e, et, ctx, record, depth + 1)
            return
        if t.ptr:
            return
        if short(t.name) in ("array", "vector", "initializer_list", "deque") and t.args:
            et = t.args[0]
            elems = self.brace_elements(T, b)
            if short(t.name) == "array" and len(elems) == 1 and T.val[elems[0]] == "{" and T.v(elems[0] + 1) == "{":
                b = elems[0]  # std::array<T, N>{{...}}
            for e in self.brace_elements(T, b):
                if T.val[e] == "{":
                    self.init_brace(T, e, self.ix.resolve_type(et, ctx["scope"]), ctx, record, depth + 1)
            return
        s = self.ix.structs.get(t.name)
        if not s or s["ctor"]:
            return
        elems = self.brace_elements(T, b)
        if not elems:
            return
        if T.val[elems[0]] == "." and is_ident(T.v(elems[0] + 1)):
            for e in elems:
                if T.val[e] == "." and is_ident(T.v(e + 1)):
                    name = T.val[e + 1]
                    m = self.ix.struct_member(t.name, name)
                    if m:
                        record(m, [], ["designated initialiser"], e + 1, True)
                        nxt = e + 2 if T.v(e + 2) == "{" else (e + 3 if T.v(e + 2) == "=" and T.v(e + 3) == "{" else -1)
                        if nxt > 0:
                            self.init_brace(T, nxt, self.ix.resolve_type(m["type"], m["struct"]), ctx, record, depth + 1)
                        ctx["done"].add(e + 1)
            return
        members = list(s["members"])
        nbases = len(s["bases"])
        for k, e in enumerate(elems):
            mi = k - nbases
            if mi < 0 or mi >= len(members):
                continue
            m = members[mi]
            record(m, [], ["positional initialiser"], e, True)
            tr = m["typeref"]
            while re.search(r"<[^<>]*>", tr):
                tr = re.sub(r"<[^<>]*>", "", tr)
            if re.search(r"(?<!&)&(?!&)", tr) and not re.search(r"\bconst\b", tr.split("&")[0]):
                # a non-const reference member binds to what the element names
                last = (elems[k + 1] if k + 1 < len(elems) else T.match[b]) - 1
                if T.v(last) == ",":
                    last -= 1
                if is_ident(T.v(last)):
                    self.ref_tokens.add(last)
            if T.val[e] == "{" and T.match[e] == self.elem_end(T, e):
                self.init_brace(T, e, self.ix.resolve_type(m["type"], m["struct"]), ctx, record, depth + 1)

    def elem_end(self, T, e):
        return T.match[e]

    # Whole-struct byte copies -----------------------------------------------------------------
    def all_members(self, fq, depth=0):
        s = self.ix.structs.get(fq)
        if not s or depth > 8:
            return []
        out = []
        for m in s["members"]:
            out.append(m)
            t = self.ix.resolve_type(m["type"], m["struct"])
            if t is not None and not t.ptr:
                if t.name in self.ix.structs:
                    out += self.all_members(t.name, depth + 1)
                elif short(t.name) == "array" and t.args:
                    et = self.ix.resolve_type(t.args[0], m["struct"])
                    if et is not None and et.name in self.ix.structs:
                        out += self.all_members(et.name, depth + 1)
        return out

    # Main pass --------------------------------------------------------------------------------
    def scan_file(self, path):
        self.ix.current_path = path
        with open(os.path.join(self.ix.root, path), encoding="utf-8", errors="replace") as fh:
            text, directives = strip_source(fh.read())
        for ln, d in directives:
            m = re.match(r"#\s*define\s+(\w+)\(([^)]*)\)(.*)", d)
            if m:
                params = [p.strip() for p in m.group(2).split(",")]
                om = re.search(r"offsetof\(\s*([\w:]+)\s*,\s*(\w+)\s*\)", m.group(3))
                if om and om.group(2) in params:
                    self.offset_macros[m.group(1)] = (om.group(1), params.index(om.group(2)))
                body = Tokens(m.group(3))
                if body.n > 2 and is_ident(body.val[0]) and body.val[1] == "{" and body.match[1] > 0:
                    # a macro that makes `Struct{a, b, ...}`: its calls initialise those members
                    self.brace_macros[m.group(1)] = (body.val[0], len(self.brace_elements(body, 1)))
        T = Tokens(text)
        self.visitor_funcs = {}  # function of this file -> whether it calls a visitor parameter
        self.declare_locals(path, T)
        self.ref_tokens = set()
        self.lambda_sigs = collections.defaultdict(list)
        self.lambda_rets = {}
        for lm in re.finditer(r"\bauto\s+(\w+)\s*=\s*\[[^\]]*\]\s*(\((?:[^()]|\([^()]*\))*\))", text):
            self.lambda_sigs[lm.group(1)].append(lm.group(2))
            rm = re.match(r"\s*(?:mutable\s*)?->\s*([\w:<>, ]+?)\s*([&*]?)\s*\{", text[lm.end():lm.end() + 200])
            if rm:
                self.lambda_rets[lm.group(1)] = rm.group(1) + (" *" if rm.group(2) == "*" else "")
        ix = self.ix
        names = ix.member_names
        line_index = {}
        for k in range(T.n - 1, -1, -1):
            line_index[T.line[k]] = k
        ctx_cache = {}
        done = set()

        def ctx_at(k):
            ln = T.line[k]
            c = ctx_cache.get(ln)
            if c is None:
                chain = self.funcs_at(path, ln)
                cls, f = self.func_class(chain)
                if f is None:
                    # a class body: its default member initialisers see the members
                    spans = [x for x in ix.struct_spans.get(path, []) if x[0] <= ln <= x[1]]
                    cls = max(spans)[2] if spans else None
                scope = cls or (f[2] if f else "")
                for g in chain:
                    if self.func_fq(g) in ix.local_struct_scopes:
                        scope = self.func_fq(g)  # a function-local struct is seen by its name
                        break
                if not scope:
                    nss = [x for x in ix.namespaces.get(path, []) if x[0] <= ln <= x[1]]
                    scope = max(nss)[2] if nss else ""
                c = {"path": path, "func": f, "chain": chain, "class": cls, "scope": scope,
                     "visitor": self.visitor_chain(path, chain, T, line_index),
                     "class_methods": ix.methods.get(cls, {}) if cls else {}, "line_index": line_index,
                     "done": done}
                ctx_cache[ln] = c
            return c

        def record(m, rk, wk, k, resolved):
            where = f"{path}:{T.line[k]}"
            for r in rk:
                m["reads"][(r, resolved)] += 1
                if len(m["where_r"]) < 6:
                    m["where_r"].append(where)
            for w in wk:
                m["writes"][(w, resolved)] += 1
                if len(m["where_w"]) < 6:
                    m["where_w"].append(where)

        if not self.decls:
            for (fq, n), mm in ix.members.items():
                self.decls.setdefault((mm["file"], mm["line"], n), fq)
        member_decl = self.decls
        self.ctx_at = ctx_at
        self.find_loads(path, T, ctx_at)

        # offset tables, brace initialisations, byte copies of whole structs
        for k in range(T.n):
            v = T.val[k]
            if v in self.offset_macros and T.v(k + 1) == "(":
                sname, pi = self.offset_macros[v]
                ctx = ctx_at(k)
                fq = ix.resolve_struct(sname, ctx["scope"])
                close = T.match[k + 1]
                a = k + 2
                idx = 0
                while a < close and idx < pi:
                    if T.val[a] in "([{" and T.match[a] > 0:
                        a = T.match[a]
                    if T.val[a] == ",":
                        idx += 1
                    a += 1
                cur = Type(fq) if fq else None
                while a < close and is_ident(T.val[a]) and cur is not None:
                    m = ix.struct_member(cur.name, T.val[a])
                    if not m:
                        break
                    record(m, ["offset table"], ["offset table"], a, True)
                    done.add(a)
                    cur = ix.resolve_type(m["type"], m["struct"])
                    if T.v(a + 1) == "." :
                        a += 2
                    else:
                        break
            if v in self.brace_macros and T.v(k + 1) == "(":
                sname, count = self.brace_macros[v]
                fq = ix.resolve_struct(sname, ctx_at(k)["scope"])
                s = ix.structs.get(fq) if fq else None
                if s and not s["ctor"]:
                    for mm in s["members"][:count]:
                        record(mm, [], ["positional initialiser"], k, True)
            elif v == "{" and T.match[k] > 0:
                ctx = ctx_at(k)
                t = self.brace_type(T, k, ctx)
                if t is not None:
                    self.init_brace(T, k, t, ctx, record)
            elif v in ("memcpy", "memmove", "memset", "bit_cast") and T.v(k + 1) in ("(", "<"):
                ctx = ctx_at(k)
                if v == "bit_cast":
                    continue
                a = k + 2
                amp = T.v(a) == "&"
                if amp:
                    a += 1
                end = a
                while end < T.n and T.val[end] not in (",", ")"):
                    if T.val[end] in "([" and T.match[end] > 0:
                        end = T.match[end]
                    end += 1
                t = self.type_before(T, end - 1, ctx)
                if t is not None and amp and not t.ptr and t.name in ix.structs:
                    for mm in self.all_members(t.name):
                        record(mm, [], ["byte copy of the struct"], k, True)
                elif t is not None and not amp and t.ptr == 1 and t.name in ix.structs:
                    for mm in self.all_members(t.name):
                        record(mm, [], ["byte copy of the struct"], k, True)
                elif t is None and is_ident(T.v(a)) and T.v(a + 1) in (".", ",") and ctx["func"] is not None:
                    # a template's memcpy into its `std::span<P>` or `P*` parameter: the callers'
                    # records are filled
                    found, ok = self.local_type(path, ctx["chain"], T.val[a], T.line[a])
                    pt = parse_type(found[1]) if ok and found[2] == "parameter" else None
                    if pt is not None and (short(pt.name) == "span" and pt.args or pt.ptr == 1):
                        inner = pt.args[0] if short(pt.name) == "span" else pt
                        start_k = line_index.get(ctx["func"][0], k)
                        head = T.val[max(0, start_k - 40):start_k]
                        if any(head[q] in ("class", "typename") and head[q + 1] == inner.name
                               for q in range(len(head) - 1)):
                            f = ctx["func"]
                            for sc_, sig, spath, _ in self.ix.signatures.get(f[3], []):
                                if sc_ == f[2] and spath == path:
                                    names_ = [re.findall(r"\w+", x.split("=")[0])[-1:] for x in split_params(sig)]
                                    if [T.val[a]] in names_:
                                        self.byte_fillers[f[3]] = names_.index([T.val[a]])
            elif v == "span" and T.v(k + 1) == "<" and T.v(k - 1) == "::":
                close = k + 1
                depth_ = 0
                while close < T.n:
                    depth_ += {"<": 1, ">": -1}.get(T.val[close], 0)
                    if depth_ == 0:
                        break
                    close += 1
                if T.v(close + 1) == "(":
                    call = self.enclosing_call(T, k - 3)
                    if call:
                        ctx = ctx_at(k)
                        et = self.ix.resolve_type(parse_type(" ".join(T.val[k + 2:close])), ctx["scope"])
                        if et is not None and et.name in ix.structs and not et.ptr:
                            self.span_args.append((call[0], call[1], et.name, f"{path}:{T.line[k]}"))

        for k in range(T.n):
            v = T.val[k]
            if v not in names or k in done:
                continue
            p = T.v(k - 1)
            ln = T.line[k]
            if (path, ln, v) in member_decl and p not in (".", "->"):
                # The declaration itself: a constant default is not a write, a default made by a
                # call is.
                if T.v(k + 1) in ("=", "{") and not T.v(k + 2) in ("}",):
                    q = k + 1
                    owner = self.struct_at(path, ln, v)
                    while q < T.n and T.val[q] not in (";", ","):
                        made = T.val[q] == "(" and (is_ident(T.v(q - 1)) or T.v(q - 1) == ">") and T.v(q - 1) not in ("sizeof",)
                        made = made or (is_ident(T.val[q]) and T.v(q - 1) not in (".", "->", "::")
                                        and T.val[q] != v and ix.has_member_name(owner, T.val[q]))
                        if made:
                            m = ix.members.get((owner, v))
                            if m:
                                record(m, [], ["initialiser call"], k, True)
                            break
                        if T.val[q] in "([{" and T.match[q] > 0 and T.val[q] != "(":
                            q = T.match[q]
                        q += 1
                continue
            cands = names[v]
            ctx = ctx_at(k)
            if p in (".", "->"):
                pp = T.v(k - 2)
                if pp in ("{", ",") and T.v(k + 1) in ("=", "{"):
                    # a designated initialiser whose struct the brace pass did not know
                    ms = [ix.members[(c, v)] for c in cands]
                    for m in ms:
                        record(m, [], ["designated initialiser"], k, len(ms) == 1)
                    continue
                rt = self.receiver_type(T, k - 1, ctx)
                m = ix.struct_member(rt.name, v) if rt is not None and not rt.ptr else None
                if m and rt.alts:
                    targets = [m] + [x for x in (ix.struct_member(a, v) for a in rt.alts) if x and x is not m]
                    resolved = True
                elif m:
                    targets, resolved = [m], True
                else:
                    targets = [ix.members[(c, v)] for c in cands]
                    resolved = len(targets) == 1
                owner = rt
            elif p == "::":
                q = T.v(k - 2)
                fq = ix.resolve_struct(q, ctx["scope"]) if is_ident(q) else None
                m = ix.struct_member(fq, v) if fq else None
                if not m:
                    continue
                if T.v(k - 3) == "&":
                    # a pointer to member: its uses go through `.*`
                    record(m, ["member pointer"], ["member pointer"], k, True)
                    continue
                targets, resolved = [m], True
                owner = Type(fq)
            else:
                cls = ctx["class"]
                if cls is None or not ix.has_member_name(cls, v):
                    continue
                m = ix.struct_member(cls, v)
                if T.v(k + 1) in ("(", "{") and p in (":", ",") and self.in_init_list(T, k, ctx):
                    record(m, [], ["constructor initialiser"], k, True)
                    continue
                found, ok = self.local_type(path, ctx["chain"], v, ln)
                if ok:
                    continue
                if T.v(k + 1) == "(" and v in ctx["class_methods"]:
                    continue
                targets, resolved = [m], True
                owner = Type(cls)
            mt = self.ix.resolve_type(targets[0]["type"], targets[0]["struct"]) if len(targets) == 1 else None
            self.cur_array = all(re.search(r"\[[^\]]*\]\s*$", x["typeref"]) for x in targets)
            rk, wk = self.classify(T, k, ctx, mt)
            for m in targets:
                record(m, rk, wk, k, resolved)
                if "offset table" in wk:
                    self.visits[path].append((m, resolved))

    def declare_locals(self, path, T):
        """What ctags leaves out: using-declarations of a type, the variables of range-for
        loops (seen to the loop's end) and the object declared with a function-local struct
        (`struct Call {...} const call{...};`)."""
        ix = self.ix
        usings = ix.usings[path]
        for k in range(T.n):
            v = T.val[k]
            if v == "namespace" and is_ident(T.v(k + 1)) and T.v(k + 2) == "=":
                q = k + 3
                while q < T.n and T.val[q] != ";":
                    q += 1
                ix.ns_aliases[path][T.val[k + 1]] = "".join(T.val[k + 3:q])
            elif v == "using" and is_ident(T.v(k + 1)) and T.v(k + 1) != "namespace" and T.v(k + 2) == "::":
                q = k + 1
                while is_ident(T.v(q)) and T.v(q + 1) == "::":
                    q += 2
                if is_ident(T.v(q)) and T.v(q + 1) == ";":
                    usings[T.val[q]] = "".join(T.val[k + 1:q + 1])
            elif v == "for" and T.v(k + 1) == "(" and T.match[k + 1] > 0:
                close = T.match[k + 1]
                q = k + 2
                while q < close and T.val[q] != ":" and T.val[q] != ";":
                    if T.val[q] in "([{" and T.match[q] > 0:
                        q = T.match[q]
                    q += 1
                if q >= close or T.val[q] != ":" or not is_ident(T.v(q - 1)) or q - 1 <= k + 2:
                    continue
                decl = " ".join(T.val[k + 2:q - 1])
                if not is_ident(T.val[k + 2]) or "[" in decl or "=" in decl:
                    continue
                body = close + 1
                end = T.match[body] if T.v(body) == "{" and T.match[body] > 0 else body
                while T.v(body) != "{" and end < T.n and T.val[end] != ";":
                    if T.val[end] in "([{" and T.match[end] > 0:
                        end = T.match[end]
                    end += 1
                self.add_local(path, T.line[q - 1], T.val[q - 1], "typename:" + decl, "range-for",
                               T.line[min(end, T.n - 1)])
            elif v == "[" and T.v(k - 1) in ("auto", "&", "&&") and T.match[k] > 0 and T.v(T.match[k] + 1) in ("=", ":"):
                # `auto [a, b] = e;`, `for (auto& [k, v] : m)`: element i of e's pair, tuple or struct
                close = T.match[k]
                names_ = [T.val[q] for q in range(k + 1, close) if is_ident(T.val[q])]
                end = close + 2
                while end < T.n and T.val[end] not in (";", ")", "{"):
                    if T.val[end] in "([" and T.match[end] > 0:
                        end = T.match[end]
                    end += 1
                for i, nm in enumerate(names_):
                    self.add_local(path, T.line[close], nm, f"binding:{i}", "binding", None)
                    self.bindings[(path, T.line[close], nm)] = (i, end - 1, T.v(close + 1) == ":")
            elif is_ident(v) and (T.v(k - 1) in (";", "{", "}") or (T.v(k - 1) == ":" and (T.v(k - 3) == "case" or T.v(k - 2) == "default"))) \
                    and v not in DECL_STOP and v not in STATEMENT_WORDS:
                # `Type name = ...;` that ctags leaves out (a `case` block's locals)
                q = k
                while T.v(q) in CV_WORDS:
                    q += 1
                t0 = q
                while is_ident(T.v(q)) and T.v(q + 1) == "::":
                    q += 2
                if not is_ident(T.v(q)) or T.v(q) in CV_WORDS:
                    continue
                q += 1
                if T.v(q) == "<":
                    d = 0
                    while q < T.n and q < t0 + 40:
                        d += {"<": 1, ">": -1, ">>": -2}.get(T.val[q], 0)
                        q += 1
                        if d <= 0:
                            break
                while T.v(q) in ("*", "&"):
                    q += 1
                if is_ident(T.v(q)) and T.v(q + 1) in ("=", "{", ";") and q > t0 and T.v(q) not in CV_WORDS \
                        and T.val[t0] != "auto" and self.funcs_at(path, T.line[q]):
                    self.add_local(path, T.line[q], T.val[q], "typename:" + " ".join(T.val[t0:q]), "local", None)
            elif v == "}" and T.match[k] > 1 and T.v(T.match[k] - 2) in ("struct", "class") and is_ident(T.v(T.match[k] - 1)):
                q = k + 1
                while T.v(q) in CV_WORDS:
                    q += 1
                if is_ident(T.v(q)) and T.v(q + 1) in ("{", "=", ";", "[", "("):
                    if self.funcs_at(path, T.line[q]):
                        self.add_local(path, T.line[q], T.val[q], "typename:" + T.val[T.match[k] - 1], "local", None)

    def find_loads(self, path, T, ctx_at):
        """Calls `visitor(record, [..](..., auto& member) {...})` whose lambda copies into `member`
        and keeps to a layout kind of LOAD_SECTIONS: a live load of that section's members."""
        for q in range(1, T.n - 1):
            if T.val[q] != "[" or T.val[q - 1] != "," or T.match[q] < 0 or T.v(T.match[q] + 1) != "(":
                continue
            po = T.match[q] + 1
            pc = T.match[po]
            if pc < 0:
                continue
            b = pc + 1
            while b < T.n and T.val[b] not in ("{", ";", ",", ")"):
                b += 1
            if T.v(b) != "{" or T.match[b] < 0:
                continue
            call = self.enclosing_call(T, q - 1)
            if not call or T.v(call[3] + 1) != "(":
                continue
            k = call[3]
            first_end = k + 2
            while first_end < q and T.val[first_end] != ",":
                if T.val[first_end] in "([{" and T.match[first_end] > 0:
                    first_end = T.match[first_end]
                first_end += 1
            self.note_load(path, T, ctx_at, k, first_end, po, pc, b)

    def note_load(self, path, T, ctx_at, k, first_end, po, pc, b):
        last = pc - 1
        name = T.v(last)
        if not is_ident(name) or T.v(last - 1) != "&" or T.v(last - 2) != "auto" or T.v(last - 3) == "const":
            return
        body = T.val[b:T.match[b] + 1]
        kinds = {body[i + 2] for i in range(len(body) - 2) if body[i] == "Kind" and body[i + 1] == "::"}
        writes = any(body[i] == name and body[i + 1] == "=" and body[i + 2] != "=" for i in range(len(body) - 2)) or \
            any(body[i] == "&" and body[i + 1] == name and body[i - 1] == "(" and body[i - 2] in ("memcpy", "memmove")
                for i in range(2, len(body) - 1))
        sections = [LOAD_SECTIONS[x] for x in kinds if x in LOAD_SECTIONS]
        if not writes or len(sections) != 1 or len(kinds) != 1:
            return
        ctx = ctx_at(k)
        rt = self.type_before(T, first_end - 1, ctx)
        st = self.member_type(rt, sections[0], ctx) if rt is not None else None
        if st is not None and st.name in self.ix.structs:
            self.loads.append((T.val[k], st.name, f"{path}:{T.line[k]}"))

    def add_local(self, path, line, name, typeref, kind, end):
        chain = self.funcs_at(path, line)
        if not chain:
            return
        key = (path, self.func_fq(chain[0]))
        lst = self.ix.locals[key]
        if any(ln == line and nm == name for ln, nm, _, _ in lst):
            return
        bisect.insort(lst, (line, name, typeref, kind))
        if end is not None:
            self.ix.block_ends[(path, line, name)] = end

    def struct_at(self, path, line, name):
        return self.decls.get((path, line, name))

    def in_init_list(self, T, k, ctx):
        f = ctx["func"]
        if f is None or f[3] != short(ctx["class"] or ""):
            return False
        q = k - 1
        while q >= 0:
            v = T.val[q]
            if v == ":" and T.v(q - 1) == ")":
                return True
            if v in (")", "}") and T.match[q] >= 0:
                q = T.match[q] - 1
                continue
            if v in (",",):
                q -= 1
                continue
            if is_ident(v) or v in ("noexcept", "::", "<", ">"):
                q -= 1
                continue
            return False
        return False

    def run(self):
        self.byte_fillers = {}  # function -> the parameter its memcpy fills
        self.span_args = []     # (function, argument index, element struct, where)
        for p in self.files:
            self.scan_file(p)
        for fname, section, where in self.loads:
            inside = {section} | {mm["struct"] for mm in self.all_members(section)}
            for mm in self.all_members(section):
                t = self.ix.resolve_type(mm["type"], mm["struct"])
                if t is not None and t.name in self.ix.structs:
                    inside.add(t.name)
                elif t is not None and short(t.name) == "array" and t.args:
                    et = self.ix.resolve_type(t.args[0], mm["struct"])
                    if et is not None:
                        inside.add(et.name)
            homes = {p for p, (funcs, _) in self.ix.funcs.items() if any(f[3] == fname for f in funcs)}
            for p in homes:
                for mm, resolved in self.visits.get(p, []):
                    if mm["struct"] in inside:
                        mm["writes"][("visitor load", resolved)] += 1
                        if len(mm["where_w"]) < 6:
                            mm["where_w"].append(where)
        for fname, argi, fq, where in self.span_args:
            if self.byte_fillers.get(fname) == argi:
                for mm in self.all_members(fq):
                    mm["writes"][("byte copy of the struct", True)] += 1
                    if len(mm["where_w"]) < 6:
                        mm["where_w"].append(where)


def split_params(sig):
    s = sig.strip()
    if s.startswith("("):
        depth = 0
        for i, c in enumerate(s):
            if c in "(<[":
                depth += 1
            elif c in ")>]":
                depth -= 1
                if depth == 0 and c == ")":
                    s = s[1:i]
                    break
    out, depth, cur = [], 0, []
    for c in s:
        if c in "(<[{":
            depth += 1
        elif c in ")>]}":
            depth -= 1
        if c == "," and depth == 0:
            out.append("".join(cur))
            cur = []
        else:
            cur.append(c)
    if "".join(cur).strip():
        out.append("".join(cur))
    return [p.strip() for p in out]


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


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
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


if __name__ == "__main__":
    sys.exit(main())
