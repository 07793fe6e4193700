#!/usr/bin/env python3
"""Prints the 1,025 cross-fade gains, one a line: sin(i / 1024 * pi / 2) * 4096 rounded to the
nearest integer, halves away from zero."""
import decimal
import math

for i in range(1025):
    x = decimal.Decimal(math.sin(i / 1024 * math.pi / 2) * 4096)
    print(int(x.quantize(decimal.Decimal(1), rounding=decimal.ROUND_HALF_UP)))
