# Word count in a map: a million words drawn from a vocabulary of 5000 by a
# generator, counted in a dict; prints the distinct words, the largest count
# and the count of one word.
def main():
    vocab = ["w%d" % i for i in range(1, 5001)]
    words = []
    x = 1
    for _ in range(1000000):
        x = (x * 75 + 74) % 65537
        words.append(vocab[x % 5000])
    counts = {}
    for w in words:
        counts[w] = counts.get(w, 0) + 1
    print(len(counts), max(counts.values()), counts["w17"])


main()
