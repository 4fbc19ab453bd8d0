# parse-cut: the text of parse-words (about 3 MB) cut into its words (runs
# of ASCII letters) by a regular expression that finds each word into a
# list; prints the number of words and the characters in them.
import re


def main():
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
    gaps = [" ", " ", " ", ", ", ".\n", " - ", "  "]
    x = 1
    parts = []
    for _ in range(5000):
        x = (x * 75 + 74) % 65537
        for _ in range(1 + x % 9):
            x = (x * 75 + 74) % 65537
            parts.append(letters[x % 52])
        x = (x * 75 + 74) % 65537
        parts.append(gaps[x % 7])
    text = "".join(parts) * 100

    words = re.findall(r"[a-zA-Z]+", text)
    chars = 0
    for w in words:
        chars += len(w)
    print(len(words), chars)


main()
