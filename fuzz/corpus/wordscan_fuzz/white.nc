	G0 X0.2
G1	X	5
  
