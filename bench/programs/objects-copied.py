# Objects copied: 100 000 objects of a class of four fields with defaults,
# two of them set after making, then updated ten times in a loop over all
# of them; prints the sum of one field and how many objects a flag was set
# on.
class Rec:
    def __init__(self):
        self.id = 0
        self.score = 0
        self.seen = False
        self.label = "rec"


def main():
    objs = []
    for i in range(1, 100001):
        o = Rec()
        o.id = i
        o.score = i % 13
        objs.append(o)
    for _ in range(10):
        for o in objs:
            o.score = o.score + 1
            if o.score > 20:
                o.seen = True
    total = 0
    seen = 0
    for o in objs:
        total += o.score + o.id % 100
        if o.seen:
            seen += 1
    print(total, seen)


main()
