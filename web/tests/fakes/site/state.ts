// The in-memory state of the fake site service. Each feature's route file adds
// its own slice: it declares the slice's type by extending FakeSiteState
//
//   declare module "../state" { interface FakeSiteState { products: Product[] } }
//
// and gives the slice's starting value in its feature's `seed`.

export type Json = Record<string, unknown>;

// eslint-disable-next-line @typescript-eslint/no-empty-object-type
export interface FakeSiteState {}

/** A build job as the fake keeps it: its scripted answers and how many were served. */
export interface FakeBuildJob {
  jobId: string;
  siteId: string;
  slug: string;
  answers: Json[];
  served: number;
}
