A
B
C
D