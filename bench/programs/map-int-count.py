# Counting with integer keys: a million generator numbers folded into 5000
# values, each counted by a function that reads the dict with get and a
# default and writes it back; prints the distinct keys, the largest count
# and the count of one key.
def count_in(m, n):
    m[n] = m.get(n, 0) + 1


def main():
    counts = {}
    x = 1
    for _ in range(1000000):
        x = (x * 75 + 74) % 65537
        count_in(counts, x % 5000)
    biggest = 0
    for k, n in counts.items():
        biggest = max(biggest, n)
    print(len(counts), biggest, counts[17])


main()
