// A bounded undo stack: pushing onto a full stack drops the oldest entry.

export const REPAIR_UNDO_LIMIT = 20;

export class UndoStack<T> {
  private entries: T[] = [];

  constructor(private readonly limit: number = REPAIR_UNDO_LIMIT) {}

  push(entry: T): void {
    if (this.entries.length >= this.limit) this.entries.shift();
    this.entries.push(entry);
  }

  /** The last entry, removed; undefined when empty. */
  pop(): T | undefined {
    return this.entries.pop();
  }

  clear(): void {
    this.entries = [];
  }

  get size(): number {
    return this.entries.length;
  }
}
