# Functions without arguments made in the loop itself: each new function
# closes over the loop's factor; each one made is called twice, five
# hundred thousand times.
def main():
    total = 0
    for i in range(1, 500001):
        k = i % 10

        def g():
            return k * 2 + 1
        total = total + g() + g()
    print(total)


main()
