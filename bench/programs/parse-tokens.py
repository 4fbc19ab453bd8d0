# parse-tokens: the work of parse-words written another way: a scanner
# tells numbers from words (a run of digits, a run of letters, or one
# other character at every step) over about 3 MB of generated text, and
# counts each kind and the characters of the numbers.
import re


def main():
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    gaps = [" ", " ", " ", ", ", ".\n", " - ", "  ", "; "]
    x = 1
    parts = []
    for _ in range(5000):
        x = (x * 75 + 74) % 65537
        if x % 2 == 0:
            for _ in range(1 + x % 9):
                x = (x * 75 + 74) % 65537
                parts.append(letters[x % 52])
        else:
            for _ in range(1 + x % 5):
                x = (x * 75 + 74) % 65537
                parts.append(letters[52 + x % 10])
        x = (x * 75 + 74) % 65537
        parts.append(gaps[x % 8])
    text = "".join(parts) * 100

    token = re.compile(r"([0-9]+)|([a-zA-Z]+)|.", re.S)
    numbers = words = digits = 0
    for m in token.finditer(text):
        if m.group(1):
            numbers += 1
            digits += len(m.group(1))
        elif m.group(2):
            words += 1
    print(numbers, words, digits)


main()
