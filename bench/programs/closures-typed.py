# Functions made in a loop from a signature with a doc string and typed
# arguments: a maker function answers a new function that closes over a
# factor; each one made is called three times, four hundred thousand
# times.
def make_sum(k):
    def f(x: int, y: int) -> int:
        """Sums two values, scaled."""
        return (x + y) * k - 1
    return f


def main():
    total = 0
    for i in range(1, 400001):
        f = make_sum(i % 10)
        total = total + f(1, 2) + f(3, 4) + f(5, 6)
    print(total)


main()
