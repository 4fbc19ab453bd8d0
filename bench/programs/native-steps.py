# Native calls in a loop: a function walks a list of a thousand integers
# by position three thousand times, each turn asking whether the end is
# reached, the value there and a string's length, then stepping on, and
# sums what it read.
def walk(b, s):
    n = 0
    t = 0
    i = 0
    while not i >= len(b):
        t = t + b[i]
        n = n + len(s)
        i = i + 1
    return n + t


def main():
    src = []
    for i in range(1, 1001):
        src.append(i)
    total = 0
    for _ in range(3000):
        total = total + walk(src, "abcdef")
    print(total)


main()
