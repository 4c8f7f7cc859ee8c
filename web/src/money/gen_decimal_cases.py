#!/usr/bin/env python3
"""Generates decimalMath.cases.json: random operations on decimal strings with
results computed independently by Python's decimal module (half away from zero,
ten fractional digits). Run once with /usr/bin/python3; the output is committed."""
import json
import random
from decimal import Decimal, localcontext, ROUND_HALF_UP

random.seed(20240229)
STEP = Decimal('1e-10')
LIMIT = Decimal('1e20')


class Invalid(Exception):
    pass


def q(value):
    return value.quantize(STEP, rounding=ROUND_HALF_UP)


def parse(text):
    if len(text) > 70:
        raise Invalid()
    mantissa, _, exponent = text.replace('E', 'e').partition('e')
    if exponent and abs(int(exponent)) > 40:
        raise Invalid()
    value = q(Decimal(text))
    if abs(value) >= LIMIT:
        raise Invalid()
    return value


def canonical(value):
    text = format(value, 'f')
    if '.' in text:
        text = text.rstrip('0').rstrip('.')
    if text in ('-0', ''):
        text = '0'
    return text


def digits(low, high):
    n = random.randint(low, high)
    return ''.join(random.choice('0123456789') for _ in range(n))


def random_decimal():
    kind = random.random()
    sign = random.choice(['', '', '-', '-', '+'])
    if kind < 0.15:
        # sits exactly on a rounding boundary at the 11th decimal
        return f"{sign}{digits(1, 6)}.{digits(10, 10)}5"
    integer = digits(1, 3) if random.random() < 0.6 else digits(1, 21)
    text = sign + integer
    if random.random() < 0.7:
        text += '.' + digits(1, 16)
    if random.random() < 0.25:
        text += random.choice('eE') + random.choice(['', '+', '-']) + str(random.randint(0, 44))
    return text


def expect(fn):
    try:
        return fn()
    except Invalid:
        return {'error': 'TRANSFER_INVALID_NUMBER'}


def main():
    cases = []
    with localcontext() as ctx:
        ctx.prec = 300
        for _ in range(3000):
            op = random.choice(['add', 'subtract', 'multiply', 'divide', 'compare', 'round', 'negate', 'canonical'])
            a = random_decimal()
            b = random_decimal()
            if op == 'add':
                result = expect(lambda: canonical(parse(a) + parse(b)))
                cases.append({'op': op, 'args': [a, b], 'expected': result})
            elif op == 'subtract':
                result = expect(lambda: canonical(parse(a) - parse(b)))
                cases.append({'op': op, 'args': [a, b], 'expected': result})
            elif op == 'multiply':
                result = expect(lambda: canonical(q(parse(a) * parse(b))))
                cases.append({'op': op, 'args': [a, b], 'expected': result})
            elif op == 'divide':
                def div():
                    x, y = parse(a), parse(b)
                    if y <= 0:
                        raise Invalid()
                    return canonical(q(x / y))
                cases.append({'op': op, 'args': [a, b], 'expected': expect(div)})
            elif op == 'compare':
                def cmp():
                    x, y = parse(a), parse(b)
                    return -1 if x < y else (1 if x > y else 0)
                cases.append({'op': op, 'args': [a, b], 'expected': expect(cmp)})
            elif op == 'round':
                n = random.randint(0, 10)
                result = expect(lambda: canonical(parse(a).quantize(Decimal(1).scaleb(-n), rounding=ROUND_HALF_UP)))
                cases.append({'op': op, 'args': [a, n], 'expected': result})
            elif op == 'negate':
                cases.append({'op': op, 'args': [a], 'expected': expect(lambda: canonical(-parse(a)))})
            else:
                cases.append({'op': op, 'args': [a], 'expected': expect(lambda: canonical(parse(a)))})
    with open('decimalMath.cases.json', 'w') as out:
        json.dump(cases, out, indent=0, separators=(',', ':'))
        out.write('\n')


if __name__ == '__main__':
    main()
