# Word count with keys appended from reduced parts: 300 000 keys made by
# joining a prefix and a list made from a generator's numbers (remainders,
# a sum, a comparison), over 600 distinct values, counted in a dict
# through get and a store; prints the distinct keys, the largest count and
# the count of one key.
def main():
    counts = {}
    x = 1
    for _ in range(300000):
        x = (x * 75 + 74) % 65537
        parts = [x % 60, "-", 1 + x % 50, "true" if x < 30000 else "false"]
        k = "key-" + "".join(str(p) for p in parts)
        counts[k] = 1 + counts.get(k, 0)
    print(len(counts), max(counts.values()), counts["key-17-18true"])


main()
