#!/usr/bin/env python3
"""Plays the pass-by step and the rival level from their rules over the rounds of a file and
checks the states, counts and levels the library wrote after each round."""
import sys


def step(count, state, slip, pos, n, fifty):
    top, threshold = (250, 51) if fifty else (300, 61)
    for i in range(n):
        for j in range(n):
            if i == j:
                continue
            if slip[i][j] > 0:
                if count[i][j] < top:
                    count[i][j] += 1
            elif count[i][j] > 0:
                count[i][j] -= 1
            b = pos[i][j] & 15
            s, r, c = state[i][j], state[j][i], count[i][j]
            if s == 0:
                if r == 0:
                    if b == 4:
                        state[i][j] = 3
                    elif b == 5:
                        state[i][j] = 2
                    elif c >= threshold:
                        state[i][j] = 1
            elif s == 1:
                if r == 0 and b == 4:
                    state[i][j] = 3
                elif r == 0 and b == 5:
                    state[i][j] = 2
                elif c == 0:
                    state[i][j] = 0
            elif s == 2:
                if b in (3, 4):
                    state[i][j] = 3
                elif b in (0, 6):
                    state[i][j] = 1
                elif b in (1, 2):
                    state[i][j] = 0
                    state[j][i] = 2
            elif s == 3:
                if b in (1, 2):
                    state[i][j] = 0
                    state[j][i] = 2
                elif b in (5, 6):
                    state[i][j] = 2


def level(a, n, state, laps, gaps, lap):
    best = 0
    for i in range(n):
        if i == a:
            continue
        c, e = state[a][i], state[i][a]
        if c <= 1 and e <= 1:
            continue
        h = laps[a][i] + (1 if gaps[a][i] > lap * 0.5 else 0) - (1 if gaps[a][i] < -(lap * 0.5) else 0)
        if h > 0:
            v = 1
        elif h < 0:
            v = 2
        elif c == 3 or e == 3:
            v = 5
        elif c == 2:
            v = 4
        elif e == 2:
            v = 3
        else:
            v = 0
        best = max(best, v)
    return best


def matrix(words, n):
    return [[int(next(words)) for _ in range(n)] for _ in range(n)]


def fmatrix(words, n):
    return [[float(next(words)) for _ in range(n)] for _ in range(n)]


def main():
    rounds = 0
    with open(sys.argv[1]) as f:
        words = iter(f.read().split())
    while True:
        first = next(words, None)
        if first is None:
            break
        n, fifty = int(first), int(next(words)) != 0
        lap = float(next(words))
        count, state = matrix(words, n), matrix(words, n)
        slip, pos = fmatrix(words, n), matrix(words, n)
        laps, gaps = matrix(words, n), fmatrix(words, n)
        want_count, want_state = matrix(words, n), matrix(words, n)
        want_levels = [int(next(words)) for _ in range(n)]
        step(count, state, slip, pos, n, fifty)
        levels = [level(a, n, state, laps, gaps, lap) for a in range(n)]
        if (count, state, levels) != (want_count, want_state, want_levels):
            print("round", rounds, "differs")
            return 1
        rounds += 1
    print(rounds, "rounds agree")
    return 0 if rounds >= 1000 else 1


sys.exit(main())
