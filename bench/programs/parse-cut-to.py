# parse-cut-to: the work of parse-cut written another way: a regular
# expression scanned with a compiled pattern's finditer instead of
# findall; prints the number of words and the characters in them.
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

    word = re.compile(r"[a-zA-Z]+")
    words = [m.group() for m in word.finditer(text)]
    chars = 0
    for w in words:
        chars += len(w)
    print(len(words), chars)


main()
