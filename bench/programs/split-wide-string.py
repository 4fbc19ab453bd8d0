# split-wide-string: the work of split-wide with its delimiters written
# as strings of one character (Python's split takes strings either way):
# a text that holds a euro sign at the head of each copy of the chunk cut
# into lines, each line into words at single spaces; prints the number of
# lines, of words and the characters in the words.
def main():
    x = 1
    parts = ["\u20ac"]
    for _ in range(10000):
        x = (x * 75 + 74) % 65537
        parts.append("w%d" % (x % 3000))
        x = (x * 75 + 74) % 65537
        parts.append("\n" if x % 9 == 0 else ("  " if x % 13 == 0 else " "))
    text = "".join(parts) * 100

    lines = text.split("\n")
    words = 0
    chars = 0
    for line in lines:
        for w in line.split(" "):
            words += 1
            chars += len(w)
    print(len(lines), words, chars)


main()
