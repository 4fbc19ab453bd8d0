# Functions made in a loop from two factors: the maker computes values
# from them that the new function closes over, and the function keeps a
# value in a local before its result; each one made is called twice, five
# hundred thousand times.
def make_line(a, b):
    a2 = a * 2
    b1 = b - 1

    def f(x):
        y = x * a2
        return y + b1
    return f


def main():
    total = 0
    for i in range(1, 500001):
        f = make_line(i % 10, i % 7)
        total = total + f(3) + f(4)
    print(total)


main()
