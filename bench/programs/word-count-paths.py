# Word count written another way: a million words drawn from a vocabulary
# of 5000 by a generator, each read from the dict with get into a local of
# a function and written back by subscript; prints the distinct words, the
# largest count and the count of one word.
def count_words(words):
    counts = {}
    for w in words:
        n = counts.get(w)
        if n:
            counts[w] = n + 1
        else:
            counts[w] = 1
    return counts


def main():
    vocab = ["w%d" % i for i in range(1, 5001)]
    words = []
    x = 1
    for _ in range(1000000):
        x = (x * 75 + 74) % 65537
        words.append(vocab[x % 5000])
    counts = count_words(words)
    biggest = 0
    for w, n in counts.items():
        biggest = max(biggest, n)
    print(len(counts), biggest, counts["w17"])


main()
