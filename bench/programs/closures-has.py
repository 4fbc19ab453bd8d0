# Functions without arguments made in a loop, each closing over two
# factors: the maker keeps their product in a local, and each new function
# keeps a value in a local of its own; each one made is called twice, five
# hundred thousand times.
def make_pair(a, b):
    p = a * b

    def g():
        y = p + a
        return y * 2 - b
    return g


def main():
    total = 0
    for i in range(1, 500001):
        g = make_pair(i % 10, i % 7)
        total = total + g() + g()
    print(total)


main()
