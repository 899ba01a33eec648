/** A refusal with an HTTP status; the message is the plain-text reply body the client shows. */
export class ApiFailure extends Error {
  constructor(
    readonly status: number,
    message: string,
    readonly headers: Record<string, string> = {},
  ) {
    super(message);
    this.name = 'ApiFailure';
  }
}

export const badRequest = (message: string) => new ApiFailure(400, message);
export const unauthorized = (message = 'Unauthorized') => new ApiFailure(401, message);
export const forbidden = (message: string) => new ApiFailure(403, message);
export const notFound = (message: string) => new ApiFailure(404, message);
export const conflict = (message: string) => new ApiFailure(409, message);
