int  drifted( int a ){return a;}
