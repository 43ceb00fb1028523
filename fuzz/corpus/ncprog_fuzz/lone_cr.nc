AB

