# Functions made in a loop from one body, each called five times: a body
# with a local and a branch, made a hundred thousand times.
def main():
    total = 0
    for i in range(1, 100001):
        def f(x):
            y = x * 3
            return y - 1 if y > 10 else y + 1
        total = total + f(1) + f(2) + f(3) + f(4) + f(i % 7)
    print(total)


main()
