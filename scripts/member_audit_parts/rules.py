"""The write and read rules: what one use of a member name does to its member.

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
`std::span<T>` its callers hand it. A C array member handed whole to a non-const pointer
parameter, or bound to a non-const pointer local ("non-const pointer"), is written. Every other
use is a read.
"""

import re

from .lexer import is_ident
from .type_index import CV_WORDS, Type, WRAPPERS_ELEM, deref_type, elem_type, parse_type, short, split_params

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
DEREF_METHODS = {"get", "lock"}
# Calls whose argument at the given index (-1: the last) is written.
COPY_DEST = {
    "memcpy": (0,), "memmove": (0,), "memset": (0,), "copy": (-1,), "copy_n": (-1,),
    "copy_backward": (-1,), "fill": (0,), "fill_n": (0,), "swap": (0, 1), "getline": (1,),
    "from_chars": (2,), "iota": (0,), "generate": (0,), "transform": (-1,), "exchange": (0,),
    "reverse": (0,), "sort": (0,), "stable_sort": (0,), "iter_swap": (0, 1), "move": (-1,),
}
# Words that start a statement or an expression rather than a declaration's type.
DECL_STOP = {"return", "case", "else", "do", "throw", "new", "delete", "co_return", "co_yield",
             "goto", "using", "typedef", "operator", "template", "sizeof", "decltype", "namespace"}
IGNORE_CALLS = {"sizeof", "alignof", "decltype", "offsetof", "static_assert", "noexcept", "typeid"}

class Rules:
    """The scanner's write and read rules (mixed into Scanner)."""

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
