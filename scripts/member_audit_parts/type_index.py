"""The type index: one universal-ctags pass over engine/, game/ and tool/ gives every struct,
class and union with its members in declaration order, bases, functions with their spans and
return types, locals, parameters, typedefs and namespaces; `Type` and `parse_type` read ctags'
type references, and the index resolves a name to its struct from a scope.
"""

import collections
import json
import os
import re
import shutil
import subprocess
import sys

from .lexer import is_ident

SOURCE_DIRS = ("engine", "game", "tool")
MEMBER_DIRS = ("engine", "game")
EXTS = (".h", ".hpp", ".cpp", ".cc", ".inl")
# Members that hold no value to hand on: locks, wake-ups and threads.
NO_VALUE_TYPES = r"\b(mutex|shared_mutex|recursive_mutex|timed_mutex|condition_variable(_any)?|once_flag|thread|jthread|latch|barrier|atomic_flag|stop_source)\b"
CV_WORDS = {"const", "volatile", "struct", "class", "typename", "mutable", "static", "inline",
            "constexpr", "unsigned", "signed", "enum", "union", "thread_local", "extern"}
WRAPPERS_DEREF = {"unique_ptr", "shared_ptr", "weak_ptr", "optional", "reference_wrapper",
                  "observer_ptr", "not_null"}
WRAPPERS_ELEM = {"vector", "array", "span", "deque", "list", "set", "basic_string_view",
                 "initializer_list", "valarray", "forward_list", "static_vector", "small_vector"}
WRAPPERS_MAP = {"map", "unordered_map", "multimap", "flat_map"}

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
    if t is None or t.ptr:
        return deref_type(t)
    b = short(t.name)
    if b in WRAPPERS_ELEM and t.args:
        return t.args[0]
    if b in WRAPPERS_MAP and len(t.args) > 1:
        return t.args[1]
    if b in WRAPPERS_DEREF and t.args:
        return elem_type(t.args[0])
    return None


def deref_type(t):
    """What `*` or `->` gives: a pointer's pointee or a wrapper's content."""
    if t is None:
        return None
    if t.ptr:
        return Type(t.name, t.args, t.ptr - 1)
    b = short(t.name)
    if b in WRAPPERS_DEREF and t.args:
        return t.args[0]
    return None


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
