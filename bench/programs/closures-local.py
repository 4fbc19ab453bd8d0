# Functions made in a loop with a local: each new function keeps a
# local variable; each one made is called twice, five hundred thousand
# times.
def make_adder(k):
    def f(x):
        y = x + k
        return y * 2
    return f


def main():
    total = 0
    for i in range(1, 500001):
        f = make_adder(i % 10)
        total = total + f(3) + f(4)
    print(total)


main()
