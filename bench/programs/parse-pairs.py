# parse-pairs: text parsing written with one scan over the whole text
# instead of one per line: records of key=value pairs, each key a
# lowercase k and digits, each value capital letters (K among them, which
# a case-sensitive search for k passes over). The scan finds each k,
# takes the digits after it, the first letter of the value and the rest
# up to the next ";". Prints the pairs, the key digits, the value
# characters and the values that start with Q.
def main():
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    x = 1
    parts = []
    for i in range(1, 2001):
        for _ in range(1 + i % 4):
            x = (x * 75 + 74) % 65537
            parts.append("k%d=" % x)
            for _ in range(1 + x % 12):
                x = (x * 75 + 74) % 65537
                parts.append(letters[x % 26])
            parts.append(";")
        parts.append("\n")
    text = "".join(parts) * 40

    digits = "0123456789"
    pairs = keys = chars = qs = 0
    n = len(text)
    p = 0
    while True:
        p = text.find("k", p)
        if p < 0:
            break
        p += 1
        s = p
        while p < n and text[p] in digits:
            p += 1
        k = text[s:p]
        p += 1
        c = text[p]
        p += 1
        e = text.find(";", p)
        v = text[p:e]
        p = e + 1
        pairs += 1
        keys += len(k)
        chars += 1 + len(v)
        if c == "Q":
            qs += 1
    print(pairs, keys, chars, qs)


main()
