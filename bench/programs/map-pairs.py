# Map pairs walked: a dict of a thousand integer keys is walked a thousand
# times over its keys and values, summing the values.
def main():
    m = {}
    for i in range(1, 1001):
        m[i] = i * 2
    total = 0
    for _ in range(1000):
        for k, v in m.items():
            total = total + v
    print(total)


main()
