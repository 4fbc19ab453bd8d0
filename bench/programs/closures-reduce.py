# Functions made in a loop with a local: each new function is made from
# the same code with a step filled in, and chooses between two results;
# each one made is called twice, five hundred thousand times.
def make_step(n):
    def f(x):
        y = x + n
        return y * 2 if y > 5 else y - 1
    return f


def main():
    total = 0
    for i in range(1, 500001):
        f = make_step(i % 10)
        total = total + f(3) + f(4)
    print(total)


main()
