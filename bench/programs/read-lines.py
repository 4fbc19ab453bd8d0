# read-lines: the text of split (about 5 MB) written to a file and read
# back as a list of lines, three times over; prints the number of lines
# read, the characters in the last reading's lines, and the last line.
import os
def main():
    x = 1
    parts = []
    for _ in range(10000):
        x = (x * 75 + 74) % 65537
        parts.append("w%d" % (x % 3000))
        x = (x * 75 + 74) % 65537
        parts.append("\n" if x % 9 == 0 else ("  " if x % 13 == 0 else " "))
    text = "".join(parts) * 100

    name = "/tmp/py-bench-read-lines.txt"
    with open(name, "w") as f:
        f.write(text)
    total = 0
    for _ in range(3):
        with open(name) as f:
            lines = f.read().splitlines()
        total += len(lines)
    chars = 0
    for line in lines:
        chars += len(line)
    os.remove(name)
    print(total, chars, lines[-1])


main()
