# Functions made in a loop from one template: each new function is made
# from the same code with a factor filled in; each one made is called
# twice, five hundred thousand times.
def make_scaler(k):
    return lambda x: x * k + 1


def main():
    total = 0
    for i in range(1, 500001):
        f = make_scaler(i % 10)
        total = total + f(3) + f(4)
    print(total)


main()
