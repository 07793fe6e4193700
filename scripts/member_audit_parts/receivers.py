"""The receiver's type: which struct a use of a member name belongs to, inferred backwards from
the receiver before the `.` or `->` (locals, parameters, members, return types, `auto`
initialisers, implicit `this`). Also typed through what ctags leaves out: range-for variables,
using-declarations of a type, the object of a function-local struct (`struct Call {...} const
call{...}`), the file's own unnamed-namespace struct over a namesake elsewhere, a type nested in
a base class named without its class, namespace aliases, `lock()` and `get()` of smart pointers,
iterators of `begin()` and of the search algorithms, calls of a local lambda with a declared
return type, a const and a non-const overload of one method, a member declared with its own
struct (`struct L {...} layout{};`), structured bindings (their element's type) and a local of
a `case` block. A reference parameter typed by a template parameter takes the one struct that
has every member the function uses through it, else, where the calls of its function in the
same file all hand known structs, those structs; a type named by a template parameter (`M`,
`typename M::Body`) stands for every struct the function template is used with explicitly
(`f<Form>`). A call of a function of the file's own returns that function's type even where
other files have functions of that name. A use whose receiver stays unknown counts for every
struct with that name, marked "unresolved".
"""

import bisect
import re

from .lexer import is_ident
from .type_index import Type, WRAPPERS_MAP, deref_type, elem_type, parse_type, short, split_params
from .rules import DEREF_METHODS, ELEMENT_METHODS

# Algorithms that return an iterator into the range their first argument begins.
ITERATOR_CALLS = {"find", "find_if", "find_if_not", "lower_bound", "upper_bound", "min_element", "max_element",
                  "adjacent_find", "partition_point", "search", "find_end", "find_first_of"}

class Receivers:
    """The scanner's receiver typing (mixed into Scanner)."""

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
