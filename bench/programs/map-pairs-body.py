# Map pairs walked another way: a dict of a thousand integer keys gives its
# keys and values as one list, which is walked a thousand times two values
# at a time, summing the values of the even keys.
def main():
    m = {}
    for i in range(1, 1001):
        m[i] = i * 2
    pairs = [x for kv in m.items() for x in kv]
    total = 0
    for _ in range(1000):
        for j in range(0, len(pairs), 2):
            k, v = pairs[j], pairs[j + 1]
            if k % 2 == 0:
                total = total + v
    print(total)


main()
