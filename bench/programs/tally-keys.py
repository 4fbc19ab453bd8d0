# Tallies kept through indexing by a variable: 1 000 000 generator numbers
# counted by position in a list of 1000 integers, then the counts tallied by
# value in a dict with integer keys and every key read back the same way;
# prints the largest count, the distinct counts and the sum read back.
def main():
    tally = [0] * 1000
    x = 1
    for _ in range(1000000):
        x = (x * 75 + 74) % 65537
        i = x % 1000
        tally[i] = tally[i] + 1
    seen = {}
    biggest = 0
    for _ in range(200):
        for n in tally:
            if n in seen:
                seen[n] = seen[n] + 1
            else:
                seen[n] = 1
            if n > biggest:
                biggest = n
    total = 0
    for n in seen:
        total = total + seen[n]
    print(biggest, len(seen), total)


main()
