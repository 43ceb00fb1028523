(comment X10 Y20
G01 ;rest (x
G04P3(wait 3 s)
F5.; slow feed
X+(c
G1 (
#;x
