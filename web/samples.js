// The sample data sets: each a script under samples/ (statements of the language only), the
// name OPEN knows it by in the folder, and a few queries to try on it.

export const kSamples = [
  {
    id: 'university',
    title: 'University',
    about: 'students, courses and who is enrolled on what',
    tries: [
      'year2 <- select ( year == 2 ) students ;',
      'taking <- select ( sid == student ) ( students * enrolments ) ;',
      'who <- project ( sname , course ) taking ;',
    ],
  },
  {
    id: 'company',
    title: 'Company',
    about: 'employees and the departments they work in',
    tries: [
      'well_paid <- select ( salary > 45000 ) employees ;',
      'staffed <- select ( works_in == dept ) ( employees * departments ) ;',
      'in_lyon <- select ( city == "Lyon" ) staffed ;',
    ],
  },
  {
    id: 'readme',
    title: 'README examples',
    about: 'the people, staff, visitors and rooms of the README',
    tries: [
      'rome <- select ( city == "Rome" && id > 0 ) staff ;',
      'everyone <- staff + visitors ;',
      'nested <- staff + ( visitors - rome ) ;',
    ],
  },
];
