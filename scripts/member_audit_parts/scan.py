"""The scan: every production source, token by token, each use of a member name typed by its
receiver and counted by the rules. Also here: a field visitor's lambda that copies into its
`auto& member` while keeping to the parameter block's layout kind (LOAD_SECTIONS) is the car
record's parameter load, a live write ("visitor load") of every visited member of that
section, not a restore; entries of an offset table (a macro whose body takes
`offsetof(T, member)`) count as a restore, both a read and a write, listed apart.
"""

import bisect
import collections
import os
import re

from .lexer import Tokens, is_ident, strip_source
from .type_index import CV_WORDS, Type, parse_type, short, split_params
from .receivers import Receivers
from .rules import DECL_STOP, Rules

# A field visitor's lambda that copies into the member it is handed is a load, not a restore,
# when it keeps to one of these layout kinds: the car's parameter block fills the record's
# member `p` (a lambda that keeps to the snapshot's work area restores).
LOAD_SECTIONS = {"params": "p"}
# Words that begin a statement that declares nothing.
STATEMENT_WORDS = {"if", "for", "while", "switch", "break", "continue", "default", "case", "public", "private",
                   "protected", "static_assert", "co_await", "asm", "friend", "explicit", "virtual", "inline"}


class Scanner(Receivers, Rules):
    """Counts the reads and writes of every member of the index's structs (run())."""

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
