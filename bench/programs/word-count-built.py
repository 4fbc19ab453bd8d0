# Word count with keys built as it goes: 500 000 keys made by joining text
# and a generator's numbers over 5000 distinct values, each tested with `in`
# on the dict and then set; prints the distinct keys, the largest count and
# the count of one key.
def main():
    counts = {}
    x = 1
    for _ in range(500000):
        x = (x * 75 + 74) % 65537
        k = "Key-" + str(1 + x % 5000)
        if k in counts:
            counts[k] = 1 + counts[k]
        else:
            counts[k] = 1
    print(len(counts), max(counts.values()), counts["Key-17"])


main()
