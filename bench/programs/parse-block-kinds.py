# parse-block-kinds: the walk the library's collect makes over its body,
# made over one large nested list instead of many small ones: each value
# is tested as one of two words, a string, a list walked in turn, or
# passed over. Counts the words, the strings and the lists walked.
class Word:
    __slots__ = ("name",)

    def __init__(self, name):
        self.name = name


def main():
    names = ["keep", "collected", "print", "append", "x", "y"]
    state = [1]

    def make_part(depth):
        out = []
        for _ in range(6):
            x = state[0] = (state[0] * 75 + 74) % 65537
            k = x % 4
            if k == 0:
                out.append(Word(names[x % 6]))
            elif k == 1:
                out.append(str(x))
            elif k == 2:
                out.append(x)
            else:
                out.append(make_part(depth - 1) if depth > 0 else [])
        return out

    data = [make_part(3) for _ in range(8000)]

    counts = [0, 0, 0]

    def walk(values):
        for v in values:
            if isinstance(v, Word) and v.name in ("keep", "collected"):
                counts[0] += 1
            elif isinstance(v, str):
                counts[1] += 1
            elif isinstance(v, list):
                counts[2] += 1
                walk(v)

    walk(data)
    print(counts[0], counts[1], counts[2])


main()
