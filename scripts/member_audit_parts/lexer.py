"""The lexer: C++ sources with comments and literals blanked (directives kept apart), and the
token list with each token's line, from which every rule reads.
"""

import re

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
