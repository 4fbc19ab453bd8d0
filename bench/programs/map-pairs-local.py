# Map pairs walked another way: a dict of 500 text keys is walked 2000
# times by a function whose loop names are its locals, counting the keys
# longer than five letters and summing the values of the others.
def walk(m):
    long = 0
    total = 0
    for k, v in m.items():
        if 5 < len(k):
            long = long + 1
        else:
            total = total + v
    return [long, total]


def main():
    m = {}
    for i in range(1, 501):
        m["key-" + str(i)] = i
    r = None
    for _ in range(2000):
        r = walk(m)
    print(r[0], r[1])


main()
