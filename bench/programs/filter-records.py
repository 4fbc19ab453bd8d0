# Filter: 100 000 records made from a class of four fields drawn from a
# generator; ten passes count the records that pass tests of several
# conditions written with and and or, and sum the scores of some of them;
# prints the two counts and the sum.
class Rec:
    def __init__(self, i, age, score, kind):
        self.id = i
        self.age = age
        self.score = score
        self.kind = kind


def main():
    recs = []
    x = 1
    for i in range(1, 100001):
        x = (x * 75 + 74) % 65537
        recs.append(Rec(i, x % 90, x % 101, x % 7))
    kept = 0
    picked = 0
    total = 0
    for _ in range(10):
        for r in recs:
            if r.age >= 18 and r.score > 50 and r.kind != 3:
                kept += 1
                total += r.score
            if r.kind == 0 or r.age < 10 or (r.score > 95 and r.age > 80):
                picked += 1
    print(kept, picked, total)


main()
