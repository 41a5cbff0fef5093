export function UserAvatar({
  name,
  image,
  size = 36,
  gradient = ["#818cf8", "#6d28d9"],
}: {
  name?: string | null;
  image?: string | null;
  size?: number;
  gradient?: [string, string];
}) {
  if (image) {
    return <img src={image} alt="" width={size} height={size} className="rounded-full object-cover" style={{ width: size, height: size }} />;
  }
  const initial = Array.from(name || "用户")[0]?.toUpperCase() ?? "用";
  return (
    <span
      aria-hidden
      className="inline-flex items-center justify-center rounded-full font-semibold text-white"
      style={{ width: size, height: size, fontSize: size * 0.42, background: `linear-gradient(135deg, ${gradient[0]}, ${gradient[1]})` }}
    >
      {initial}
    </span>
  );
}
